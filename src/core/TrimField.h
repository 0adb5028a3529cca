#pragma once
// Cleans what a user typed into a one-line field: spaces and characters that
// are not printable are removed from both ends. Nothing inside is touched.
#include <wx/string.h>

// ASCII 32 to 126 is printable, the C1 controls (128 to 159) are not, and
// everything from 160 on is.
bool IsPrintableFieldChar(wxUniChar c);
wxString TrimField(const wxString& text);
