/*
 * Converts between wxString and narrow text in the locale encoding, falling back to UTF-8 (and to
 * ISO-8859-1 when reading), and formats bytes as hex.
 */
#include "platform/Encoding.h"

#include <wx/strconv.h>

std::string ToAnsi(const wxString& text)
{
    if (text.empty())
        return std::string();
    wxCharBuffer narrow = text.mb_str(wxConvLibc);
    // A zero-length result from non-empty text means the locale could not represent it, so its
    // UTF-8 bytes are returned instead.
    if (narrow.length() == 0) {
        wxScopedCharBuffer utf8 = text.utf8_str();
        return std::string(utf8.data(), utf8.length());
    }
    return std::string(narrow.data(), narrow.length());
}

wxString FromAnsi(const std::string& text)
{
    if (text.empty())
        return wxString();
    wxString wide(text.c_str(), wxConvLibc, text.size());
    if (wide.empty())
        wide = wxString::FromUTF8(text.c_str(), text.size());
    if (wide.empty())
        wide = wxString(text.c_str(), wxConvISO8859_1, text.size());
    return wide;
}

std::string LowerHex(const unsigned char* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High nibble first, so byte 0xA7 gives "a7".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
