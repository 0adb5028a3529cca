#include "core/TrimField.h"

bool IsPrintableFieldChar(wxUniChar c)
{
    const wxUint32 code = c.GetValue();
    if (code < 128)
        return code >= 32 && code <= 126;
    // The C1 control codes are not printable, letters and signs from the
    // no-break space on are, whatever locale the program runs in (the C
    // locale would otherwise trim every accented letter at the ends).
    return code >= 160;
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
    while (end > begin && Trimmable(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
