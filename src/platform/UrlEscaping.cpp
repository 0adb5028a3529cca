/*
 * Percent-escapes a byte string one byte at a time, so a character that takes several bytes
 * becomes several "%XX" groups.
 */
#include "platform/UrlEscaping.h"

namespace
{

bool IsUnreserved(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    return c == '-' || c == '.' || c == '_' || c == '~';
}

} // namespace

std::string EscapeUrlComponent(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(bytes.size());
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            escaped += ch;
            continue;
        }
        escaped += '%';
        // High nibble first, then low nibble: a space (0x20) becomes "%20" and "/" (0x2F) becomes
        // "%2F".
        escaped += kHex[c >> 4];
        escaped += kHex[c & 0x0F];
    }
    return escaped;
}
