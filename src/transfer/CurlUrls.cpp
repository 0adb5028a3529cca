// URL forms of the remote account. Logins are escaped so that "@", ":" and
// "/" in a user name or password cannot change which server is addressed.
#include "transfer/CurlManager.h"

#include "transfer/UrlEscaping.h"

wxString CCurlManager::GetScheme(const CAccountRecord& account)
{
    // Every protocol other than PROTOCOL_FTP is addressed as sftp.
    return account.protocol == PROTOCOL_FTP ? "ftp" : "sftp";
}

wxString CCurlManager::GetServerUrl(const CAccountRecord& account)
{
    // Only the login is escaped; the host goes in as written, and a port of 0 is left out so the
    // scheme's default applies.
    wxString url = GetScheme(account) + "://" + EscapeUrlComponent(account.userName) + ":" +
                   EscapeUrlComponent(account.password) + "@" + account.host;
    if (account.port != 0)
        url += wxString::Format(":%d", account.port);
    return url;
}

wxString CCurlManager::GetFolderUrl(bool homeRelative, const CAccountRecord& account)
{
    wxString url = GetServerUrl(account);
    // For SFTP, "/~" makes the folder relative to the login's home, unless the folder already
    // names "~" itself.
    if (account.protocol != PROTOCOL_FTP && homeRelative && account.remoteFolder.Find("~") == wxNOT_FOUND)
        url += "/~";
    url += "/" + EscapeUrlPath(account.remoteFolder);
    // The trailing slash lets callers append a file name directly.
    if (!url.EndsWith("/"))
        url += "/";
    return url;
}

wxString CCurlManager::GetHostUrl(const CAccountRecord& account)
{
    return GetScheme(account) + "://" + account.host;
}

wxString CCurlManager::GetHostPortFolderUrl(const CAccountRecord& account)
{
    // Unlike GetServerUrl, this form carries no login and always writes the port.
    return GetHostUrl(account) + wxString::Format(":%d", account.port) + "/" + account.remoteFolder;
}

void CCurlManager::SplitSftpUrl(const wxString& folderUrl, wxString& commandUrl, wxString& folderPart)
{
    wxString url = folderUrl;
    if (!url.EndsWith("/"))
        url += "/";
    size_t slash = wxString::npos;
    size_t from = 0;
    for (int n = 0; n < 3; ++n) {
        slash = url.find('/', from);
        if (slash == wxString::npos)
            break;
        from = slash + 1;
    }
    if (slash == wxString::npos) {
        commandUrl = url + "~";
        folderPart.clear();
        return;
    }
    commandUrl = url.substr(0, slash) + "/~";
    folderPart = url.substr(slash + 1);
    if (folderPart.StartsWith("~/"))
        folderPart = folderPart.substr(2);
    // A folder part naming only the root or the home folder means no folder at all.
    if (folderPart == "/" || folderPart == "~")
        folderPart.clear();
}

wxString CCurlManager::DirectoryListingUrl(const wxString& folderUrl, const wxString& path)
{
    wxString url = folderUrl;
    // A slash is added only when neither side supplies one.
    if (!folderUrl.EndsWith("/") && !path.StartsWith("/"))
        url += "/";
    url += path;
    if (!url.EndsWith("/"))
        url += "/";
    return url;
}
