#pragma once
// The account the remote folder browser works on (what the account page's
// fields held when Browse was pressed, not yet the process's account
// record), and the addresses of the browser's folder paths on it.
//
// A browser path is "/" or "/~" for the account's starting folder and
// "/a/b" below it; the protocol is the account record's.
#include <wx/string.h>

struct CFTPBrowserConnection {
    wxString host;
    wxString userName;
    wxString password;
    // 0: the account record's port (the protocol's default when it has none).
    int port = 0;
};

// ftp://U:P@H:PORT/path or sftp://U:P@H/~/path (a path that holds "~"
// already names its own start). Login and path pieces are percent-escaped.
wxString BuildBrowserUrl(const CFTPBrowserConnection& connection, const wxString& path);
// The same with a final "/", the form that asks for a listing.
wxString BuildBrowserFolderUrl(const CFTPBrowserConnection& connection, const wxString& path);
