#pragma once
// The one remote account of the process: filled by the preset file, a saved
// installation and the account pages; read by targets, transfers and the
// browser. Written on the user-interface thread while no worker runs.
#include <wx/string.h>

enum EAccountProtocol {
    PROTOCOL_FTP = 0,
    PROTOCOL_SFTP = 1,
    PROTOCOL_LOCAL = 2,
};

struct CAccountRecord {
    wxString userName;
    wxString password;
    wxString host;
    wxString remoteFolder;
    wxString packageFolderName;
    wxString webAddress;
    int port = 0; // 0: the protocol's default (21 FTP, 22 SFTP)
    int protocol = PROTOCOL_LOCAL;
};

// The record of the process, created with the initial values on first use.
CAccountRecord& GetAccountRecord();
