// Any bytes as an install journal: the reader never crashes, and whatever it
// accepts names only paths inside the installation folder.
#include "state/InstallJournal.h"

#include "platform/Encoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// Requires root as a prefix and no "/../", "/./" or "//" anywhere. For example,
// "/srv/www/shop/../etc" fails on "/../", while "/srv/www/shop/a" passes.
bool Inside(const std::string& path, const std::string& root)
{
    if (path.compare(0, root.size(), root) != 0)
        return false;
    return path.find("/../") == std::string::npos && path.find("/./") == std::string::npos &&
           path.find("//") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // There is one file per process, named by its pid; each input overwrites it. The static is
    // built only on the first call.
    static const std::string path = "/tmp/journal_fuzz." + std::to_string(getpid());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    // Each input is read against both a relative and an absolute root. A journal the reader
    // rejects is skipped and only accepted ones are checked.
    for (const std::string root : {std::string("shop"), std::string("/srv/www/shop")}) {
        CJournalContents contents;
        std::string why;
        if (!CInstallJournal::Read(path, root, contents, why))
            continue;
        for (const CTransaction& transaction : contents.transactions) {
            if (!Inside(ToAnsi(transaction.path), root))
                abort();
            if (!transaction.keptAside.empty() && !Inside(ToAnsi(transaction.keptAside), root))
                abort();
        }
        // Every recheck entry must be a valid index into transactions.
        for (const size_t position : contents.recheck) {
            if (position >= contents.transactions.size())
                abort();
        }
    }
    unlink(path.c_str());
    return 0;
}
