// tessaly-listparse: reads a folder listing on standard input and prints the
// entries the listing parser finds, one "KIND<TAB>NAME" line each (1 folder,
// 3 link). The text is read and printed in the locale's encoding, as the
// program reads listings in the system code page.
#include "platform/Encoding.h"
#include "transfer/ListingParser.h"

#include <clocale>
#include <cstdio>
#include <string>

namespace
{

bool ReadAll(std::FILE* in, std::string& out)
{
    char buffer[65536];
    for (;;) {
        size_t got = std::fread(buffer, 1, sizeof(buffer), in);
        out.append(buffer, got);
        if (got < sizeof(buffer))
            break;
    }
    return !std::ferror(in);
}

} // namespace

int main()
{
    std::setlocale(LC_ALL, "");
    std::string input;
    if (!ReadAll(stdin, input)) {
        std::perror("tessaly-listparse: cannot read standard input");
        return 1;
    }
    std::vector<CListingEntry> entries = ParseListing(FromAnsi(input));
    for (const CListingEntry& entry : entries) {
        std::string name = ToAnsi(entry.name);
        std::printf("%d\t", entry.kind);
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
