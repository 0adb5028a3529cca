#pragma once
// The user-facing texts of transfer failures.
#include <wx/string.h>

// Explains a libcurl result code (connection, login, time-out); translated.
wxString TransferErrorText(int result);

// Explains why a server refused a command or a file, from its last reply code
// (FTP) or SFTP status, for the given account protocol (0 FTP, 1 SFTP).
wxString RemoteErrorTextFor(int protocol, long response);
