// Which way of naming an uploaded file the FTP server takes. By default
// libcurl changes into the file's folder one level at a time before STOR;
// on a server far away those CWDs cost more than the file. Most servers take
// the path with STOR itself, some after one CWD into the whole folder. The
// test stores a file each way into the work folder and downloads it the
// standard way: only a file that arrived where it belongs counts.
#include "core/Installer.h"
#include "engine/account/AccountTest.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <curl/curl.h>
#include <vector>

namespace
{

const char* const kTestFileName = "kdr-upload-method-test.txt";

const char* MethodName(long method)
{
    switch (method) {
    case CURLFTPMETHOD_NOCWD:
        return "path with STOR";
    case CURLFTPMETHOD_SINGLECWD:
        return "one CWD";
    default:
        return "one CWD per folder";
    }
}

} // namespace

void CAccountTest::ChooseUploadMethod(CCurlManager& session)
{
    if (GetAccountRecord().protocol != PROTOCOL_FTP)
        return;
    // A saved installation brings the method that worked last time: it is
    // checked alone; otherwise the quicker one is tried first.
    const long remembered = CCurlManager::GetUploadFileMethod();
    std::vector<long> candidates = {CURLFTPMETHOD_NOCWD, CURLFTPMETHOD_SINGLECWD};
    if (remembered != CURLFTPMETHOD_MULTICWD)
        candidates = {remembered};
    long chosen = CURLFTPMETHOD_MULTICWD;
    for (long method : candidates) {
        if (ShouldStop())
            break;
        if (UploadMethodWorks(session, method)) {
            chosen = method;
            break;
        }
    }
    CCurlManager::SetUploadFileMethod(chosen);
    m_installer.Log(wxString("FTP upload method: ") + MethodName(chosen) + "\n");
}

bool CAccountTest::UploadMethodWorks(CCurlManager& session, long method)
{
    const wxString path = WorkFolderPath() + "/" + kTestFileName;
    const wxString url = AccountFolderUrl() + EscapeUrlPath(path);
    const std::string content = std::string("upload method test: ") + MethodName(method) + "\n";
    CCurlManager::SetUploadFileMethod(method);
    const int stored = session.UploadBuffer(url, content, static_cast<int>(content.size()), false, true);
    CCurlManager::SetUploadFileMethod(CURLFTPMETHOD_MULTICWD);
    if (stored != 0) {
        m_installer.Log(wxString("FTP upload method ") + MethodName(method) +
                        " refused: " + session.GetLastErrorText() + "\n");
        return false;
    }
    wxString ignored;
    const bool arrived = session.Fetch(url, ignored, -1, true) == 0 && session.GetRawBody() == content;
    if (!arrived)
        m_installer.Log(wxString("FTP upload method ") + MethodName(method) +
                        ": the file did not arrive in its folder\n");
    if (session.DeleteFile(AccountFolderUrl(), path, true) != 0 && arrived) {
        // The clean-up removes what is left in the work folder.
        m_installer.AddCreatedFile(path, true);
    }
    return arrived;
}
