/*
 * Escapes a URL byte by byte: each character becomes its byte form, then each byte either stays,
 * becomes "%20" or becomes a hex escape.
 */
#include "core/UrlText.h"

#include "platform/Encoding.h"

#include <cstdio>
#include <cstring>

namespace
{

const char kUnchanged[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz:/.?=_-$(){}~&";

std::string CharacterBytes(wxUniChar character)
{
    if (character.GetValue() < 128)
        return std::string(1, static_cast<char>(character.GetValue()));
    return ToAnsi(wxString(character));
}

void AppendEscaped(std::string& out, unsigned char byte)
{
    if (byte == ' ') {
        out += "%20";
        return;
    }
    // strchr would match the terminator for byte 0, so 0 is excluded here and becomes "%0";
    // likewise '%' gives "%25" and 0xE9 gives "%E9".
    if (byte != 0 && strchr(kUnchanged, byte)) {
        out += static_cast<char>(byte);
        return;
    }
    char escaped[8];
    snprintf(escaped, sizeof(escaped), "%%%X", static_cast<unsigned>(byte));
    out += escaped;
}

} // namespace

wxString EscapeUrlText(const wxString& text)
{
    if (text.empty())
        return wxString();
    std::string out;
    for (wxUniChar character : text) {
        for (char byte : CharacterBytes(character))
            AppendEscaped(out, static_cast<unsigned char>(byte));
    }
    return wxString::FromAscii(out.c_str());
}
