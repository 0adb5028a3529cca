#include "package/ZipArchive.h"

#include <archive_entry.h>
#include <atomic>

namespace
{

// One open ZIP archive per process, as for tar.
std::atomic<int> g_openZipArchives{0};

// The ZIP record keeps 100 characters of a member's name.
constexpr size_t kZipNameLimit = 100;

void ConfigureZip(struct archive* reader)
{
    // The seekable reader trusts the central directory, not the local
    // headers, as the member list.
    archive_read_support_format_zip_seekable(reader);
}

} // namespace

CZipArchive::CZipArchive() : CLibarchiveArchive(g_openZipArchives, ConfigureZip, true) {}

bool CZipArchive::NextItem(CArchiveEntryInfo& entry)
{
    struct archive_entry* header = NextHeader(entry, kZipNameLimit);
    if (header == nullptr) {
        return false;
    }
    if (archive_entry_is_encrypted(header)) {
        return true;
    }
    SetCurrentItem(std::make_unique<CZipFile>(Reader()));
    return true;
}
