/*
 * Trims spaces and unprintable characters from both ends of a field's text.
 */
#include "reporting/TrimField.h"

#include <cwctype>

bool IsPrintableFieldChar(wxUniChar c)
{
    const wxUint32 code = c.GetValue();
    // Below 128 only 32 to 126 count, so tab and DEL are trimmed without asking the locale.
    if (code < 128)
        return code >= 32 && code <= 126;
    return std::iswprint(static_cast<wint_t>(code)) != 0;
}

namespace
{

bool Trimmable(wxUniChar c)
{
    return c == ' ' || !IsPrintableFieldChar(c);
}

} // namespace

wxString TrimField(const wxString& text)
{
    size_t begin = 0;
    size_t end = text.length();
    while (begin < end && Trimmable(text[begin]))
        ++begin;
    // The end > begin test stops at the first loop's position, so a text of only spaces gives an
    // empty string.
    while (end > begin && Trimmable(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
