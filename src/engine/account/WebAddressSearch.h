#pragma once
// How the account test guesses the web address of the upload folder: the web
// server usually answers under the FTP host's name (without a leading "ftp."
// label), and hosting accounts usually serve a folder such as public_html of
// the FTP home, so leading folders are dropped one by one until the helper
// script in the work folder answers its ping.
#include <vector>
#include <wx/string.h>

// "http://" + host, "http://www." + host, "http://ns." + host, with a first
// label "ftp" dropped from the host.
std::vector<wxString> WebAddressCandidates(const wxString& ftpHost);

// The folder without its first character and everything up to and including
// the next "/" after it; empty when there is none.
wxString DropFirstFolder(const wxString& folder);

// Where the ping script answers when base + folder serves the upload folder.
// escapedWorkPath is the work folder path below the upload folder, escaped.
wxString WebAddressPingUrl(const wxString& base, const wxString& folder, const wxString& escapedWorkPath,
                           const wxString& pingScriptName);

// The web address for base and folder: a "/" between them unless the folder
// begins with one.
wxString JoinWebAddress(const wxString& base, const wxString& folder);
