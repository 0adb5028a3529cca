#pragma once
// Turns the folder listing text of an FTP or SFTP server into the sub-folders
// it names. Used by the remote folder browser and by the target clash check of
// the account test; neither needs more than the names of folders and links.
#include <string>
#include <vector>
#include <wx/string.h>

enum EListingKind {
    LISTING_KIND_DIRECTORY = 1,
    LISTING_KIND_LINK = 3,
};

struct CListingEntry {
    wxString name;
    int kind = LISTING_KIND_DIRECTORY; // EListingKind
};

// What the line parser reads from one listing line. The name is still in the
// narrow system code page and not yet stripped; typeLetter is 'd', '-' or 'l'
// for ls lines and 0 for every other format.
struct CListingLine {
    std::string name;
    char typeLetter = 0;
    bool mayChangeInto = false;
    bool mayRetrieve = false;
};

// Reads one listing line (already stripped, in the system code page) in the
// EPLF, ls, MultiNet/VMS or MS-DOS format. Returns false for a line it cannot
// read; out is then unspecified.
bool ParseListingLine(const std::string& line, CListingLine& out);

// The folders and folder links of a listing, in the order of its lines.
// Files, unreadable lines and names that could leave the listed folder ("",
// ".", "..", or names holding "/", NUL or a line break) give no entry.
std::vector<CListingEntry> ParseListing(const wxString& text);
