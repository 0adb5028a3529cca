#include "browser/BrowserConnection.h"

#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"

wxString BuildBrowserUrl(const CFTPBrowserConnection& connection, const wxString& path)
{
    const wxString login =
        EscapeUrlComponent(connection.userName) + ":" + EscapeUrlComponent(connection.password) + "@";
    // Each piece of the path is escaped, so a folder named "a#b" or "50%"
    // reaches the server as that one name.
    const wxString escapedPath = "/" + EscapeUrlPath(path);
    if (GetAccountRecord().protocol == PROTOCOL_FTP) {
        // Without a port of its own the session's port option decides.
        const wxString port = connection.port != 0 ? wxString::Format(":%d", connection.port) : wxString();
        return "ftp://" + login + connection.host + port + escapedPath;
    }
    // SFTP addresses carry no port: every operation passes it separately.
    if (path.Find("~") != wxNOT_FOUND)
        return "sftp://" + login + connection.host + escapedPath;
    return "sftp://" + login + connection.host + "/~" + escapedPath;
}

wxString BuildBrowserFolderUrl(const CFTPBrowserConnection& connection, const wxString& path)
{
    wxString url = BuildBrowserUrl(connection, path);
    if (!url.EndsWith("/"))
        url += "/";
    return url;
}
