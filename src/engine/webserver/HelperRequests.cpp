/*
 * Builds the addresses of the helper-script, download-site and post-install requests from a
 * CTarget, sends helper requests with the key header, and reads the short text replies. The
 * builders differ in what they escape: work-folder paths are escaped piece by piece, EnvInfoUrl
 * escapes the whole address, and command names and LoaderControllerUrl's host go in as given. A
 * caller builds a URL, passes it to SendHelperRequest, and hands the reply to a reader or to
 * ClassifyTransferLoaderReply.
 */
#include "engine/webserver/HelperRequests.h"

#include "core/Installer.h"
#include "core/UrlText.h"
#include "core/WorkFolderName.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/Target.h"
#include "transfer/CurlManager.h"

#include <cstdio>
#include <wx/intl.h>

namespace
{

wxString WorkFolderBase(const CTarget& target)
{
    return target.GetWebAddressWithLogin() + EscapeUrlPath(target.GetWorkFolderPath()) + "/";
}

// The word is compared with its translation in the catalog, which is the English word when the
// catalog has no entry. Case is ignored, but surrounding whitespace is not.
bool MatchesWord(const wxString& reply, const char* word)
{
    return reply.CmpNoCase(wxGetTranslation(word)) == 0;
}

} // namespace

wxString PingUrl(const CTarget& target)
{
    return target.GetHelperScriptUrl() + "?cmd=ping";
}

wxString ScriptCommandUrl(const CTarget& target, const wxString& command)
{
    return target.GetConfigTestUrl() + "?cmd=" + command;
}

wxString VersionUrl(const CTarget& target, const wxString& versionFileName)
{
    return WorkFolderBase(target) + EscapeUrlPath(versionFileName) + "?cmd=version";
}

wxString VersionDisplayUrl(const CTarget& target, const wxString& versionFileName)
{
    return target.GetWebAddress() + target.GetWorkFolderPath() + "/" + versionFileName;
}

// The separator goes before every path except the first, so {"a", "b"} gives "paths=a:b" with no
// leading or trailing colon.
wxString DeleteFilesUrl(const CTarget& target, const std::vector<wxString>& paths)
{
    if (paths.empty())
        return wxString();
    wxString list;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            list += ":";
        list += EscapeUrlComponent(paths[i]);
    }
    return ScriptCommandUrl(target, "delete-files") + "&paths=" + list;
}

wxString EmptyLoadersDirUrl(const CTarget& target)
{
    return ScriptCommandUrl(target, "empty-loaders-dir");
}

wxString TransferLoaderUrl(const CTarget& target, const wxString& downloadHost, int attempt)
{
    return ScriptCommandUrl(target, "transfer-loader") + "&domain=" + EscapeUrlComponent(downloadHost) +
           "&work-dir=" + EscapeUrlComponent(target.GetWorkFolderPath()) +
           "&attempt=" + wxString::Format("%d", attempt) +
           "&package-folder=" + EscapeUrlComponent(target.GetPackageFolderName());
}

wxString EnvInfoUrl(const CTarget& target)
{
    return EscapeUrlText(target.GetWebAddress() + target.GetWorkFolderPath() +
                         "/loader-test.php?cmd=get-env-info");
}

wxString LoaderControllerUrl(const wxString& host, const wxString& command)
{
    return "https://" + host + "/loader-controller-4.php?cmd=" + command;
}

// With package folder "shop", scriptPath "setup.php" and locale "de", the result is the login
// address followed by "shop/setup.php?locale=de". scriptPath is appended unescaped, and an empty
// folder puts the script directly after the address.
wxString PostInstallUrl(const CTarget& target, const wxString& scriptPath, const wxString& locale)
{
    wxString url = target.GetWebAddressWithLogin();
    const wxString folder = target.GetPackageFolderName();
    if (!folder.empty())
        url += EscapeUrlPath(folder) + "/";
    url += scriptPath;
    if (!locale.empty())
        url += "?locale=" + EscapeUrlComponent(locale);
    return url;
}

void UseHelperKey(CCurlManager& session, const CInstaller& installer)
{
    session.SetRequestHeader(HelperKeyHeader(installer.GetHelperKey()));
}

int SendHelperRequest(const CInstaller& installer, CCurlManager& session, const wxString& url,
                      wxString& reply)
{
    // Cleared first so that the reply never carries text from an earlier call on the same string.
    reply.clear();
    UseHelperKey(session, installer);
    return session.HttpRequest(url, reply, true);
}

// The match is exact and case-sensitive, so "pong\n" or "Pong" is not a pong.
bool IsPongReply(const wxString& reply)
{
    return reply == "pong";
}

bool ReplyIsTrue(const wxString& reply)
{
    return reply == "1" || MatchesWord(reply, "yes") || MatchesWord(reply, "on") ||
           MatchesWord(reply, "true");
}

// %i reads a leading 0 as octal and ignores trailing text, so "5.010 beta" gives 5 and 8.
bool ReadVersionReply(const wxString& reply, int& major, int& minor)
{
    const std::string text = ToAnsi(reply);
    return sscanf(text.c_str(), "%i.%i", &major, &minor) == 2;
}

bool ReadTestModeReply(const wxString& reply, int& fileBits, int& folderBits)
{
    const std::string text = ToAnsi(reply);
    return sscanf(text.c_str(), "%i:%i", &fileBits, &folderBits) == 2;
}

bool ReadPhpVersionReply(const wxString& reply, int& major, int& minor, int& patch)
{
    const std::string text = ToAnsi(reply);
    return sscanf(text.c_str(), "%i.%i.%i", &major, &minor, &patch) == 3;
}

bool IsScriptMissingReply(const wxString& reply)
{
    return reply.Find("404 Not Found") != wxNOT_FOUND;
}

namespace
{

// Trailing whitespace is dropped and then only the last line is tested, or the whole text when it
// has no newline. "...\nLOADERS INSTALLED\n" passes; a success line followed by any other line
// does not.
bool EndsWithSuccessLine(const wxString& reply)
{
    wxString text = reply;
    text.Trim(true);
    return text.AfterLast('\n').StartsWith("LOADERS INSTALLED");
}

} // namespace

// The order settles overlaps. "TAR ERROR: x" contains "ERROR:" and is classed as
// TRANSFER_LOADER_ERROR. A 404 page is TRANSFER_LOADER_SCRIPT_MISSING before its status is looked
// at. A reply ending in the success line with a status other than 200 is still a failure.
ETransferLoaderOutcome ClassifyTransferLoaderReply(const wxString& reply, long httpStatus)
{
    if (reply.Find("ERROR:") != wxNOT_FOUND)
        return TRANSFER_LOADER_ERROR;
    if (reply.Find("TAR ERROR") != wxNOT_FOUND)
        return TRANSFER_LOADER_TAR_ERROR;
    if (reply.Find("INSTALLER-FAIL") != wxNOT_FOUND) {
        if (reply.Find("LOADERS NOT AVAILABLE") != wxNOT_FOUND)
            return TRANSFER_LOADER_NOT_AVAILABLE;
        if (reply.Find("OPEN-URL-READ") != wxNOT_FOUND)
            return TRANSFER_LOADER_NO_URL_OPEN;
        return TRANSFER_LOADER_INSTALLER_FAIL;
    }
    if (IsScriptMissingReply(reply))
        return TRANSFER_LOADER_SCRIPT_MISSING;
    if (httpStatus != 200 || !EndsWithSuccessLine(reply))
        return TRANSFER_LOADER_INSTALLER_FAIL;
    return TRANSFER_LOADER_SUCCESS;
}
