/*
 * Cleans a package folder name in place, then checks each character against controls, refused
 * signs and the narrow code page.
 */
#include "core/PackageFolderName.h"

#include "core/TrimField.h"

namespace
{

bool IsSlash(wxUniChar c)
{
    return c == '/' || c == '\\';
}

bool Representable(wxUniChar c, const wxMBConv& codePage)
{
    const wchar_t wide[2] = {static_cast<wchar_t>(c.GetValue()), L'\0'};
    char narrow[16];
    // Converts the one character alone; wxCONV_FAILED means the code page has no byte form for it.
    return codePage.FromWChar(narrow, sizeof narrow, wide, 1) != wxCONV_FAILED;
}

} // namespace

bool ValidatePackageFolderName(wxString& name, const wxMBConv& codePage)
{
    name = TrimField(name);
    if (name.empty())
        return true;
    if (IsSlash(name[0])) {
        name.erase(0, 1);
        if (name.empty())
            return true;
    }
    // Only one slash is removed at each end: "/docs/" gives "docs", while "docs//" keeps one slash
    // and is then refused.
    if (IsSlash(name.Last())) {
        name.RemoveLast();
        if (name.empty())
            return true;
    }
    if (name == "." || name == "..")
        return false;
    static const wxString refused = " \"'*/:<>?\\|";
    for (wxUniChar c : name) {
        const wxUint32 code = c.GetValue();
        // Control characters would make a name that looks like another.
        if (code < 32 || code == 127 || (code >= 0x80 && code < 0xA0))
            return false;
        if (refused.Find(c) != wxNOT_FOUND)
            return false;
        if (code >= 128 && !Representable(c, codePage))
            return false;
    }
    return true;
}
