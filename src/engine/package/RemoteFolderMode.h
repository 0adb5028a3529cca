#pragma once
// What a folder listing shows of one entry's mode. A server's yes to a
// permission command does not say that it applied all of the mode: vsftpd
// answers "SITE CHMOD 1777" with 200 and leaves the sticky bit off, so a
// mode whose safety rests on that bit is read back before anything relies
// on it. Worker thread.
#include <wx/string.h>

class CCurlManager;

// The mode, with its set-id and sticky bits, that a listing of the folder
// parent (a path below folderUrl) shows for its entry name; -1 when no
// listing could be read or no ls-style line of it names the entry.
int ListedMode(CCurlManager& session, const wxString& folderUrl, const wxString& parent,
               const wxString& name);
