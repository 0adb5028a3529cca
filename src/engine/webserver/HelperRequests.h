#pragma once
// Every request this program sends to the server-side helper scripts in the
// work folder, to the maker's download site and to the package's
// post-install script, with the reading of their replies. One implementation
// for the web-server and capability tests, the loader provisioning and the
// clean-up.
//
// Only the marked places of a request are escaped: the path pieces of the
// addresses (CTarget) and every value put into a query.
#include <vector>
#include <wx/string.h>

class CCurlManager;
class CInstaller;
class CTarget;

// Addresses.
// helper script + "?cmd=ping"
wxString PingUrl(const CTarget& target);
// configuration script + "?cmd=" + command (a fixed command name)
wxString ScriptCommandUrl(const CTarget& target, const wxString& command);
// web base + work folder + "/" + versionFileName + "?cmd=version"
wxString VersionUrl(const CTarget& target, const wxString& versionFileName);
// The display form of a version file's address for the log (no login,
// nothing escaped): web address + work folder + "/" + name.
wxString VersionDisplayUrl(const CTarget& target, const wxString& versionFileName);
// "?cmd=delete-files&paths=" + the paths joined with ":". Each path is
// escaped (a "&" or "#" in a file name would otherwise end the list or the
// query) and ":" stays the separator. Empty without paths: nothing is sent.
wxString DeleteFilesUrl(const CTarget& target, const std::vector<wxString>& paths);
wxString EmptyLoadersDirUrl(const CTarget& target);
// "?cmd=transfer-loader&domain=" host "&work-dir=" work folder "&attempt=" n
// "&package-folder=" package folder, every value escaped.
wxString TransferLoaderUrl(const CTarget& target, const wxString& downloadHost, int attempt);
// web address + work folder + "/loader-test.php?cmd=get-env-info", the
// whole passed through EscapeUrlText.
wxString EnvInfoUrl(const CTarget& target);
// "https://" + host + "/loader-controller-4.php?cmd=" + command; the host
// may carry a path.
wxString LoaderControllerUrl(const wxString& host, const wxString& command);
// web base (with login) + package folder + "/" + scriptPath, then
// "?locale=" + locale when locale is not empty.
wxString PostInstallUrl(const CTarget& target, const wxString& scriptPath, const wxString& locale);

// Every request to a script in the work folder carries the installation's
// helper key in a header (a header, not the query, so that it stays out of
// the web server's logs); the scripts refuse requests without it.
void UseHelperKey(CCurlManager& session, const CInstaller& installer);
// A helper request with the key: HTTP GET with the session's retries;
// answers the transfer result (0 success) and the reply in reply (empty on
// failure).
int SendHelperRequest(const CInstaller& installer, CCurlManager& session, const wxString& url,
                      wxString& reply);

// Reply forms.
bool IsPongReply(const wxString& reply);
// The truthy rule: "1", or "yes", "on", "true" (each looked up in the
// translation catalog) ignoring case.
bool ReplyIsTrue(const wxString& reply);
// "%i.%i", "%i:%i" and "%i.%i.%i" as the C library reads them.
bool ReadVersionReply(const wxString& reply, int& major, int& minor);
bool ReadTestModeReply(const wxString& reply, int& fileBits, int& folderBits);
bool ReadPhpVersionReply(const wxString& reply, int& major, int& minor, int& patch);
// The web server's own page for a missing script.
bool IsScriptMissingReply(const wxString& reply);

// What a "transfer-loader" reply says, tokens looked for in this order.
enum ETransferLoaderOutcome {
    TRANSFER_LOADER_ERROR,          // "ERROR:" anywhere; the reply is shown to the user
    TRANSFER_LOADER_TAR_ERROR,      // "TAR ERROR"
    TRANSFER_LOADER_NOT_AVAILABLE,  // "INSTALLER-FAIL" and "LOADERS NOT AVAILABLE"
    TRANSFER_LOADER_NO_URL_OPEN,    // "INSTALLER-FAIL" and "OPEN-URL-READ"
    TRANSFER_LOADER_INSTALLER_FAIL, // "INSTALLER-FAIL" alone
    TRANSFER_LOADER_SCRIPT_MISSING, // "404 Not Found"
    TRANSFER_LOADER_SUCCESS,        // HTTP 200 and the script's success line last
};
// httpStatus is the reply's status: whatever else arrives without the
// script's success line (a refusal, an error page, a cut reply) is a failure
// of the server-to-server path, not a success.
ETransferLoaderOutcome ClassifyTransferLoaderReply(const wxString& reply, long httpStatus);
