#include "transfer/UrlEscaping.h"

wxString MaskUrlPassword(const wxString& text)
{
    wxString result;
    size_t pos = 0;
    while (true) {
        const size_t scheme = text.find("://", pos);
        if (scheme == wxString::npos)
            break;
        const size_t authority = scheme + 3;
        // The login is everything before the last "@" of the authority; the
        // session escapes "@", ":" and "/" inside user names and passwords.
        size_t end = text.find_first_of("/ \t\r\n\"'<>", authority);
        if (end == wxString::npos)
            end = text.length();
        size_t at = wxString::npos;
        for (size_t i = authority; i < end; ++i) {
            if (text[i] == '@')
                at = i;
        }
        if (at == wxString::npos) {
            result += text.substr(pos, authority - pos);
            pos = authority;
            continue;
        }
        const size_t colon = text.find(':', authority);
        if (colon == wxString::npos || colon > at) {
            result += text.substr(pos, at + 1 - pos);
        } else {
            result += text.substr(pos, colon + 1 - pos);
            result += "***@";
        }
        pos = at + 1;
    }
    result += text.substr(pos);
    return result;
}
