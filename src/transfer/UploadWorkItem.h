#pragma once
// One entry of a pool run: an archive entry to upload, or a remote item to
// delete or whose permissions to set.
#include "state/Target.h"

#include <cstdint>
#include <wx/string.h>

struct CUploadWorkItem {
    wxString path;       // relative to the account folder; folders end with "/"
    wxString permission; // octal text of the archive entry ("644")
    bool custom = false; // the entry's mode shows the sticky bit: set this permission
    CTarget target;
    int32_t size = 0;

    bool IsFolder() const { return path.empty() || path.EndsWith("/"); }
};
