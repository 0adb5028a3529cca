#include "wizard/PackageText.h"

#include "platform/Encoding.h"

#include <wx/strconv.h>

namespace
{

// Every character a Unicode scalar value: the system's conversion lets
// UTF-8 forms of surrogates and of values above U+10FFFF through.
bool Showable(const wxString& text)
{
    for (wxUniChar c : text) {
        const wxUint32 value = c.GetValue();
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
    }
    return true;
}

} // namespace

wxString PackageText(const std::string& bytes)
{
    if (bytes.empty())
        return wxString();
    wxString text = FromAnsi(bytes);
    if (text.empty() || !Showable(text))
        text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() || !Showable(text))
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    // A NUL ends a text for the toolkit, which then drops all of it.
    text.Replace(wxString(wxUniChar(0)), wxString(wxUniChar(0xFFFD)));
    return text;
}
