#pragma once
// One entry of a pool run: an archive entry to upload, or a remote item to
// delete or whose permissions to set.
#include "state/Target.h"

#include <cstddef>
#include <cstdint>
#include <wx/string.h>

struct CUploadWorkItem {
    wxString path;       // relative to the account folder; folders end with "/"
    wxString permission; // octal text of the archive entry ("644")
    bool custom = false; // the entry's mode shows the sticky bit: set this permission
    // Permission jobs: the server is known to have given the item the mode it
    // is to get when the upload created it, so no command is needed.
    bool modeAlreadySet = false;
    CTarget target;
    int32_t size = 0;
    // Uploads: the entry's place in the archive, which orders the reading,
    // and the running file number shown with its progress (0 for folders).
    size_t sequence = 0;
    int fileNumber = 0;
    // Removals of a file that went through the replace protocol: its
    // staging and kept names, and whether its place was empty.
    wxString staging;
    wxString keptAside;
    bool placeWasEmpty = false;

    bool IsFolder() const { return path.empty() || path.EndsWith("/"); }
    // The folder a file is in, ending with "/"; empty at the top.
    wxString ParentFolder() const
    {
        const size_t slash = path.rfind('/');
        return slash == wxString::npos ? wxString() : path.substr(0, slash + 1);
    }
};
