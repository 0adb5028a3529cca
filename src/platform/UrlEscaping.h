#pragma once
// Percent-escaping of URL parts with the transfer library's rules
// (curl_easy_escape): every byte but ASCII letters, digits, "-", ".", "_" and
// "~" becomes "%XX" with upper-case hex digits. Free of libcurl, so that every
// layer from the installation state up escapes the same way. Each function
// has a source file of its own.
#include <string>
#include <wx/string.h>

// One component (a user name, a password, a query value): "/" is escaped too.
std::string EscapeUrlComponent(const std::string& bytes);
// The same for the narrow-code-page bytes of a wide text.
wxString EscapeUrlComponent(const wxString& text);

// A path: split at "/", every piece escaped and joined with "/". Empty
// pieces, and so a leading "/", are dropped; a trailing "/" is kept.
wxString EscapeUrlPath(const wxString& path);
