#pragma once
#include <wx/string.h>

// Makes a whole URL, query included, safe to send: a space becomes "%20",
// letters, digits and ":/.?=_-$(){}~&" stay, any other byte becomes "%"
// followed by its value in upper-case hexadecimal without leading zeros (a
// tab gives "%9"). Characters beyond ASCII are taken as their bytes in the
// narrow system encoding.
wxString EscapeUrlText(const wxString& text);
