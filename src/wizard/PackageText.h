#pragma once
// Texts from the package (its licence, notes, product name) for a window.
// The package says nothing of their encoding: they are read in the system's
// code page, else as UTF-8, else as Latin-1, whichever yields characters a
// window can show. The toolkit refuses a whole text over one character it
// cannot encode (a lone surrogate, a value beyond Unicode, a NUL byte), so
// such a text is never shown as it is decoded by the first rule alone.
#include <string>
#include <wx/string.h>

wxString PackageText(const std::string& bytes);
