#include "browser/FolderName.h"

bool IsValidNewFolderName(const wxString& name)
{
    if (name.empty() || name == "." || name == ".." || name == "~")
        return false;
    if (name.StartsWith("#"))
        return false;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '/' || c == '\\' || c == ';')
            return false;
        // A line break would end an FTP command early and start another.
        if (c.GetValue() < 0x20 || c.GetValue() == 0x7f)
            return false;
    }
    return true;
}
