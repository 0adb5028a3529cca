/*
 * Escapes a wide text through its narrow-code-page bytes with the byte-level escaper.
 */
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"

wxString EscapeUrlComponent(const wxString& text)
{
    std::string escaped = EscapeUrlComponent(ToAnsi(text));
    // Only ASCII is left.
    return wxString::FromAscii(escaped.c_str());
}
