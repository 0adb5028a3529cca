#include "package/TGZArchive.h"

#include <archive_entry.h>
#include <atomic>
#include <cstdio>
#include <vector>

namespace
{

// One open tar archive per process: callers rely on the rule (the payload
// and the locale section are never walked as tar at the same time).
std::atomic<int> g_openTarArchives{0};

void ConfigureTar(struct archive* reader)
{
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
    // An empty section is an archive without entries.
    archive_read_support_format_empty(reader);
}

} // namespace

CTGZArchive::CTGZArchive() : CLibarchiveArchive(g_openTarArchives, ConfigureTar, false) {}

bool CTGZArchive::NextItem(CArchiveEntryInfo& entry)
{
    struct archive_entry* header = NextHeader(entry, sizeof(entry.name) - 1);
    if (header == nullptr) {
        return false;
    }
    unsigned int mode = archive_entry_mode(header);
    FormatModeText(mode, entry.modeText);
    snprintf(entry.permissionText, sizeof(entry.permissionText), "%o", mode & 0777);
    SetCurrentItem(std::make_unique<CTGZItem>(Reader(), entry));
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
