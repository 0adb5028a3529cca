// The web address search at the end of the account test. It never reports an
// error: when nothing answers, the user types the address on the web server
// page.
#include "core/Installer.h"
#include "engine/account/AccountTest.h"
#include "engine/account/WebAddressSearch.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/workers/DetectionCallbacks.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <curl/curl.h>

namespace
{

const char kUrlTestPath[] = "/QUARVEL_INSTALLER_URLTEST";

// Any HTTP reply, even 404, proves a web server; only a name that does not
// resolve, a refused connection or silence prove none.
bool IsNoServer(int result)
{
    return result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT ||
           result == CURLE_OPERATION_TIMEDOUT;
}

} // namespace

void CAccountTest::FindWebAddress()
{
    CAccountRecord& account = GetAccountRecord();
    wxString base;
    for (const wxString& candidate : WebAddressCandidates(account.host)) {
        if (ShouldStop()) {
            m_callback.OnDetectionResult(0);
            return;
        }
        CCurlManager session;
        wxString reply;
        if (!IsNoServer(session.HttpRequest(candidate + kUrlTestPath, reply, true))) {
            base = candidate;
            break;
        }
    }
    if (base.empty()) {
        m_callback.OnDetectionResult(0);
        return;
    }

    wxString folder = account.remoteFolder;
    if (folder.empty())
        folder = "/";
    const wxString workPath = m_installer.GetWorkFolderPath(true);
    const wxString pingScript = m_installer.GetHelperScriptName();
    while (!AnswersPing(WebAddressPingUrl(base, folder, workPath, pingScript))) {
        if (ShouldStop() || folder.empty() || folder == "/") {
            m_callback.OnDetectionResult(0);
            return;
        }
        folder = DropFirstFolder(folder);
    }

    const wxString address = JoinWebAddress(base, folder);
    account.webAddress = address;
    m_installer.SetWebAddress(address);
    m_installer.Log("Web address found: " + address + "\n");
    m_callback.OnDetectionResult(1);
}

bool CAccountTest::AnswersPing(const wxString& url)
{
    CCurlManager session;
    wxString reply;
    if (SendHelperRequest(m_installer, session, url + "?cmd=ping", reply) != 0)
        return false;
    return reply == "pong";
}
