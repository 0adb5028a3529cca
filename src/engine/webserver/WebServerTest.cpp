// Task 6, first half: the ping of the helper script in the work folder. The
// web server must answer exactly "pong"; otherwise the message names what
// the response code says about the server.
#include "core/Installer.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "state/Target.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"
#include "transfer/UrlEscaping.h"

#include <wx/intl.h>

namespace
{

// Turns the response code of a failed ping into the user's message. 301 and 302 name a
// redirection, 403 and 404 name the folder, and 500 to 599 report a server error. Any other code,
// including a 200 whose reply was not "pong", names the host as unreachable.
wxString WebServerTestMessage(long response, const wxString& folder, const wxString& host)
{
    if (response == 301 || response == 302) {
        return wxString::Format(wxGetTranslation("Unexpected server redirection (%d)"),
                                static_cast<int>(response)) +
               "\n\n" +
               wxGetTranslation(
                   "We can contact your server but the web server redirects to a different URL.") +
               "\n" +
               wxGetTranslation(
                   "Check the URL you have given and make sure no rules on the server are causing the "
                   "redirection, e.g. in a .htaccess file.") +
               "\n\n" +
               wxGetTranslation("Then click Next to try again, or Back to change the install location or "
                                "other details if needed.");
    }
    // For 401 the bare token "ACCESS" is returned instead of a sentence.
    if (response == 401)
        return "ACCESS";
    if (response == 403) {
        return wxString::Format(
                   wxGetTranslation("The folder '%s' has been created, but access was denied to the "
                                    "folder by the web server.\n\n"),
                   folder) +
               wxGetTranslation(
                   "Please check folder permissions on the target web server, then click Next to retry.");
    }
    if (response == 404) {
        return wxString::Format(
                   wxGetTranslation(
                       "A folder '%s' has been created, but cannot be located on the web server.\n\n"),
                   folder) +
               wxGetTranslation(
                   "Either the install location URL or the FTP upload directory is incorrect. Please "
                   "correct the URL and click Next, or click Back to change the install folder.");
    }
    if (response >= 500 && response <= 599) {
        return wxString::Format(
                   wxGetTranslation("A server error (code %i) was encountered\nwhile testing HTTP "
                                    "settings.\n\n"),
                   static_cast<int>(response)) +
               wxGetTranslation("Please check settings, then click Next to try again.");
    }
    return wxString::Format(wxGetTranslation("Unable to connect to the host '%s'\n"), host) +
           wxGetTranslation(
               "Please check settings, check whether the server is available and click Next to try again.");
}

} // namespace

bool TestWebServer(CTaskContext& context)
{
    CInstaller& installer = context.GetInstaller();
    const CTarget target(installer);
    const wxString url = PingUrl(target);

    CCurlManager session;
    wxString reply;
    const int result = SendHelperRequest(installer, session, url, reply);
    const long response = session.GetLastResponse();
    // Success needs both a completed transfer and the exact reply "pong"; a page served with 200
    // but other text fails.
    if (result == 0 && IsPongReply(reply))
        return true;

    installer.Log(wxString::Format("Web server test failed: %s (result %d, response %ld)\n",
                                   MaskUrlPassword(url), result, response));
    // The message names the package folder, or the work folder when the package has none.
    wxString folder = target.GetPackageFolderName();
    if (folder.empty())
        folder = target.GetWorkFolderPath();
    // A refused certificate is named with the way out, not as a server that
    // cannot be reached.
    const wxString message = session.HostKeyRefused()
                                 ? session.GetLastErrorText()
                                 : WebServerTestMessage(response, folder, target.GetWebHost());
    // The summary line above is always logged. A refused host key also logs the session's own
    // error text, while the coded messages go only to ReportError.
    if (session.HostKeyRefused())
        installer.Log(message + "\n");
    context.ReportError(STEP_WEB_SERVER_TEST, message, false, false, -1);
    return false;
}
