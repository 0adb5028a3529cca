#include "package/ZipArchive.h"

#include <archive_entry.h>
#include <atomic>

namespace
{

// One open ZIP archive per process, as for tar.
std::atomic<int> g_openZipArchives{0};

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
    struct archive_entry* header = NextHeader(entry);
    if (header == nullptr) {
        return false;
    }
    // The permission step and the local writer set these modes: an empty
    // text would reach the server as a CHMOD without a mode.
    DescribeMode(archive_entry_mode(header), entry.kind == ARCHIVE_ENTRY_FOLDER, entry);
    if (archive_entry_is_encrypted(header)) {
        return true;
    }
    SetCurrentItem(std::make_unique<CZipFile>(Reader(), ErrorFlag()));
    return true;
}
