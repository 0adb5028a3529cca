#pragma once
// Remote paths of package entries. An entry's name decides where its data
// goes on the server, so it must stay inside the package folder.
#include <string>
#include <wx/string.h>

// Replaces the archive's top folder (the part before the first "/") with the
// package folder name, or drops it with its "/" when that name is empty; a
// name without "/" stays as it is. False, with mapped untouched, when the
// result would leave the package folder: ".." or "." components, an absolute
// name, backslashes, empty components or control characters.
bool MapArchiveEntryPath(const std::string& entryName, const wxString& packagePrefix, wxString& mapped);
