#include "platform/Encoding.h"

#include <wx/strconv.h>

std::string ToAnsi(const wxString& text)
{
    if (text.empty())
        return std::string();
    wxCharBuffer narrow = text.mb_str(wxConvLibc);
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
