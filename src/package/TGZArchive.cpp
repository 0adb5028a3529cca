#include "package/TGZArchive.h"

#include <archive_entry.h>
#include <atomic>
#include <vector>

namespace
{

// One open tar archive per process: callers rely on the rule (the payload
// and the locale section are never walked as tar at the same time).
std::atomic<int> g_openTarArchives{0};

// The section inflates the gzip stream itself (CArchiveSection).
void ConfigureTar(struct archive* reader)
{
    archive_read_support_format_tar(reader);
    // An empty section is an archive without entries.
    archive_read_support_format_empty(reader);
}

} // namespace

CTGZArchive::CTGZArchive() : CLibarchiveArchive(g_openTarArchives, ConfigureTar, false, true) {}

bool CTGZArchive::NextItem(CArchiveEntryInfo& entry)
{
    struct archive_entry* header = NextHeader(entry);
    if (header == nullptr) {
        return false;
    }
    DescribeMode(archive_entry_mode(header), entry.kind == ARCHIVE_ENTRY_FOLDER, entry);
    SetCurrentItem(std::make_unique<CTGZItem>(Reader(), ErrorFlag(), entry));
    return true;
}

bool CTGZArchive::SkipItem(const CArchiveEntryInfo& entry)
{
    if (Reader() == nullptr) {
        return false;
    }
    std::vector<char> scratch(64 * 1024);
    int64_t total = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(Reader(), scratch.data(), scratch.size());
        if (got < 0) {
            SetError();
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total == entry.size;
}
