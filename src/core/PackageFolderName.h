#pragma once
// The one rule for the name of the package folder, whoever types it (the
// wizard's dialog, tessaly-install's --package-folder): a single folder name
// that means the same folder on every server and on Windows.
#include <wx/strconv.h>
#include <wx/string.h>

// Cleans name in place (trimmed like a typed field, one leading and one
// trailing slash removed) and answers whether it is a single folder name:
// not "." or "..", no separator, none of  "*:<>?|'  or space, no control
// character, and only characters that codePage (the system's narrow
// encoding, in which the name goes to the server) can represent. An empty
// name is valid: the package then has no folder of its own.
bool ValidatePackageFolderName(wxString& name, const wxMBConv& codePage = wxConvLibc);
