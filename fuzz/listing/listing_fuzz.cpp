// Feeds arbitrary bytes to the listing parser, as one line and as a whole
// listing read both as Latin-1 and as UTF-8. Besides memory errors, an entry
// whose name could leave the listed folder is a finding.
#include "transfer/ListingParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

void CheckEntries(const std::vector<CListingEntry>& entries)
{
    for (const CListingEntry& entry : entries) {
        bool bad = entry.name.empty() || entry.name == wxS(".") || entry.name == wxS("..") ||
                   entry.name.find(wxS('/')) != wxString::npos ||
                   (entry.kind != LISTING_KIND_DIRECTORY && entry.kind != LISTING_KIND_LINK);
        if (bad)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    std::string line(bytes, size);
    CListingLine parsed;
    ParseListingLine(line, parsed);
    CheckEntries(ParseListing(wxString::From8BitData(bytes, size)));
    CheckEntries(ParseListing(wxString::FromUTF8(bytes, size)));
    return 0;
}
