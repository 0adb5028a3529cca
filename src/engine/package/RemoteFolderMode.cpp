/*
 * Fetches a listing of the parent folder and scans it line by line for the entry's name. It
 * returns the mode that CCreatedModes::ParseModeLine reads from the first line naming it.
 */
#include "engine/package/RemoteFolderMode.h"

#include "engine/package/CreatedModes.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/CurlManager.h"

int ListedMode(CCurlManager& session, const wxString& folderUrl, const wxString& parent, const wxString& name)
{
    wxString listing;
    // Any nonzero Fetch result counts as no listing; the escaped parent gets a trailing "/" so
    // that the URL names a folder.
    if (session.Fetch(folderUrl + EscapeUrlPath(parent) + "/", listing, -1, true) != 0)
        return -1;
    const std::string text = ToAnsi(listing);
    const std::string wanted = ToAnsi(name);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry;
        bool folder = false;
        int mode = 0;
        if (CCreatedModes::ParseModeLine(text.substr(start, end - start), entry, folder, mode) &&
            entry == wanted)
            return mode;
        // Steps past the newline; after the last line this passes text.size() and ends the loop.
        start = end + 1;
    }
    return -1;
}
