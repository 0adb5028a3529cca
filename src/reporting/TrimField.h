#pragma once
// Cleans what a user typed into a one-line field: spaces and characters that
// are not printable are removed from both ends. Nothing inside is touched.
#include <wx/string.h>

// ASCII 32 to 126 is printable; above that the locale's classification
// decides (a no-break space counts as printable, a control character not).
bool IsPrintableFieldChar(wxUniChar c);
wxString TrimField(const wxString& text);
