// The package's post-install script (task 10, and task 9 when the package is
// configured before the script runs): one HTTP GET below the application's
// web address, whose reply becomes the step's result.
#include "core/Installer.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "platform/Encoding.h"
#include "state/Target.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"
#include "transfer/TransferErrorText.h"
#include "transfer/UrlEscaping.h"

#include <atomic>
#include <wx/intl.h>

namespace
{

// 0: the common limit of downloads.
std::atomic<int> g_stallSeconds{0};

} // namespace

void SetPostInstallStallSeconds(int seconds)
{
    g_stallSeconds = seconds;
}

bool RunPostInstallScript(CTaskContext& context, wxString& reply)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    const wxString scriptPath = FromAnsi(descriptor.GetPostInstallPage());
    if (scriptPath.empty()) {
        installer.SetStep(STEP_POST_INSTALL_SCRIPT, true);
        return true;
    }
    // An interactive script is opened in the user's browser at the end, and
    // without a web server there is nothing to ask.
    if (descriptor.IsPostInstallInteractive() || !installer.UsesWebServer())
        return true;

    const CTarget target(installer);
    const wxString url = PostInstallUrl(target, scriptPath, installer.GetLocaleCode());
    installer.Log("Executing non-interactive post-install script " + MaskUrlPassword(url) + "\n");

    // A script may work for minutes (a database to fill) and say so now and
    // then: only silence ends it. Never retried: a second request would run
    // the script a second time.
    CCurlManager session;
    session.SetHttpStallSeconds(g_stallSeconds);
    const bool retry = false;
    const int result = session.HttpFetch(url, nullptr, reply, false, wxString(), false, retry);
    const long response = session.GetLastResponse();
    // A script that is missing or failed on the server has not run either.
    if (result != 0 || response >= 400) {
        wxString reason;
        if (session.HostKeyRefused())
            reason = session.GetLastErrorText();
        else if (result != 0)
            reason = TransferErrorText(result);
        else
            reason =
                wxString::Format(wxGetTranslation("The web server answered with HTTP status %ld."), response);
        const wxString message = wxGetTranslation("Unable to execute post-install script:\n") + reason;
        installer.Log(message + "\n");
        context.ReportError(STEP_LOADERS, message, false, false, -1);
        return false;
    }
    installer.SetStep(STEP_POST_INSTALL_SCRIPT, true);
    return true;
}
