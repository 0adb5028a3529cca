#include "package/ZipArchive.h"

#include <archive_entry.h>
#include <atomic>
#include <cstring>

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

int CZipFile::Read(void* buffer, int maximum)
{
    if (m_reader == nullptr || maximum <= 0) {
        return 0;
    }
    la_ssize_t got = archive_read_data(m_reader, buffer, static_cast<size_t>(maximum));
    if (got < 0) {
        return 0;
    }
    return static_cast<int>(got);
}

CZipArchive::~CZipArchive()
{
    Close();
}

bool CZipArchive::Open(const std::string& path, int32_t sectionStart, int32_t sectionLength)
{
    int expected = 0;
    if (!g_openZipArchives.compare_exchange_strong(expected, 1)) {
        return false;
    }
    m_error = false;
    if (!m_section.Open(path, sectionStart, sectionLength)) {
        g_openZipArchives = 0;
        return false;
    }
    m_reader = m_section.OpenReader(ConfigureZip, true);
    if (m_reader == nullptr) {
        m_section.Close();
        g_openZipArchives = 0;
        return false;
    }
    return true;
}

bool CZipArchive::Close()
{
    m_item.reset();
    if (m_reader != nullptr) {
        archive_read_free(m_reader);
        m_reader = nullptr;
        m_section.Close();
        g_openZipArchives = 0;
    }
    return true;
}

bool CZipArchive::NextItem(CArchiveEntryInfo& entry)
{
    m_item.reset();
    if (m_reader == nullptr) {
        return false;
    }
    struct archive_entry* header = nullptr;
    int rc = archive_read_next_header(m_reader, &header);
    if (rc == ARCHIVE_EOF) {
        return false;
    }
    if (rc < ARCHIVE_WARN) {
        m_error = true;
        return false;
    }
    memset(&entry, 0, sizeof(entry));
    if (!DescribeEntry(header, kZipNameLimit, entry)) {
        m_error = true;
        return false;
    }
    if (archive_entry_is_encrypted(header)) {
        return true;
    }
    m_item = std::make_unique<CZipFile>(m_reader);
    return true;
}
