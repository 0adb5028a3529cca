#include "transfer/ListingParser.h"

#include "platform/Encoding.h"

namespace
{

// A line names a folder when it is a "d" or "l" ls line, or when another
// format says it can be changed into but not retrieved. Links are kept
// whether they lead to a folder or a file: the browser asks the server.
bool IsFolderLine(const CListingLine& line)
{
    if (line.typeLetter == '-')
        return false;
    if (line.typeLetter != 0)
        return true;
    return line.mayChangeInto && !line.mayRetrieve;
}

int KindOf(const CListingLine& line)
{
    if (line.typeLetter == 'l')
        return LISTING_KIND_LINK;
    return LISTING_KIND_DIRECTORY;
}

// The name is appended to the listed folder's path and sent in FTP commands,
// so it must not climb out of that folder, point elsewhere or split a command.
bool StaysInsideFolder(const wxString& name)
{
    if (name.empty() || name == wxS(".") || name == wxS(".."))
        return false;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        wxUniChar c = *it;
        if (c == wxS('/') || c == wxS('\0') || c == wxS('\r') || c == wxS('\n'))
            return false;
    }
    return true;
}

} // namespace

std::vector<CListingEntry> ParseListing(const wxString& text)
{
    std::vector<CListingEntry> entries;
    wxString listing = text;
    listing.Trim(true).Trim(false);
    size_t start = 0;
    while (start < listing.length()) {
        size_t lineFeed = listing.find(wxS('\n'), start);
        if (lineFeed == wxString::npos)
            lineFeed = listing.length();
        wxString line = listing.substr(start, lineFeed - start);
        start = lineFeed + 1;

        line.Trim(true).Trim(false);
        if (line.empty())
            continue;
        CListingLine parsed;
        if (!ParseListingLine(ToAnsi(line), parsed))
            continue;
        if (!IsFolderLine(parsed))
            continue;
        // Decoding would stop at a NUL and hand back only the harmless-looking
        // part before it.
        if (parsed.name.find('\0') != std::string::npos)
            continue;
        wxString name = FromAnsi(parsed.name);
        name.Trim(true).Trim(false);
        if (!StaysInsideFolder(name))
            continue;
        CListingEntry entry;
        entry.name = name;
        entry.kind = KindOf(parsed);
        entries.push_back(entry);
    }
    return entries;
}
