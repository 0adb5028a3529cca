#pragma once
// A file or folder the installation created, kept for the clean-up.
#include "state/Target.h"

#include <wx/string.h>

struct CCreatedItem {
    CTarget target; // where it was created, as it was at that moment
    wxString path;
    // Temporary items go at every clean-up; the others only when the whole
    // installation is removed.
    bool temporary = false;
    bool folder = false;
};
