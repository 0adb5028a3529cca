#pragma once
// The one rule for the name of a new remote folder, shared by the new folder
// dialog (what the user typed) and the browser threads (before the name goes
// into a server command): a single folder name that stays inside its parent.
#include <wx/string.h>

// name: already stripped of surrounding blanks. False for "", ".", "..",
// "~", a name holding "/", "\", ";" or a control character (NUL, CR, LF
// and the rest below a blank), and a name that begins with "#".
bool IsValidNewFolderName(const wxString& name);
