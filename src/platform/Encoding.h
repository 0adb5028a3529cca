#pragma once
// The narrow "system code page" of the program is the process's locale
// encoding; text that it cannot represent falls back to UTF-8 so that nothing
// is silently dropped.
#include <cstddef>
#include <string>
#include <wx/string.h>

std::string ToAnsi(const wxString& text);
wxString FromAnsi(const std::string& text);

// Bytes as lower-case hex digits, two per byte (digests in file names,
// journals and checks).
std::string LowerHex(const unsigned char* bytes, size_t length);
