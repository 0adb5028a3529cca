#pragma once
// The configuration tool's copy of one configuration file: what the save
// task writes back. The list it hands over is index-aligned with the
// descriptor's configuration files.
#include <wx/string.h>

struct CConfigFileRecord {
    // The working text: what the user edited or, after a fetch or a save,
    // the installation's content.
    wxString text;
    // The part of the file's path after its last "." (the whole path when it
    // has none); it picks the editor's highlighting.
    wxString extension;
};
