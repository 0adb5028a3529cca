#include "package/TGZArchive.h"

#include <archive_entry.h>
#include <atomic>
#include <cstdio>
#include <cstring>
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

int CTGZItem::Read(void* buffer, int maximum)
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

CTGZArchive::~CTGZArchive()
{
    Close();
}

bool CTGZArchive::Open(const std::string& path, int32_t sectionStart, int32_t sectionLength)
{
    int expected = 0;
    if (!g_openTarArchives.compare_exchange_strong(expected, 1)) {
        return false;
    }
    m_error = false;
    if (!m_section.Open(path, sectionStart, sectionLength)) {
        g_openTarArchives = 0;
        return false;
    }
    m_reader = m_section.OpenReader(ConfigureTar, false);
    if (m_reader == nullptr) {
        m_section.Close();
        g_openTarArchives = 0;
        return false;
    }
    return true;
}

bool CTGZArchive::Close()
{
    m_item.reset();
    if (m_reader != nullptr) {
        archive_read_free(m_reader);
        m_reader = nullptr;
        m_section.Close();
        g_openTarArchives = 0;
    }
    return true;
}

bool CTGZArchive::NextItem(CArchiveEntryInfo& entry)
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
    if (!DescribeEntry(header, sizeof(entry.name) - 1, entry)) {
        m_error = true;
        return false;
    }
    unsigned int mode = archive_entry_mode(header);
    FormatModeText(mode, entry.modeText);
    snprintf(entry.permissionText, sizeof(entry.permissionText), "%o", mode & 0777);
    m_item = std::make_unique<CTGZItem>(m_reader, entry);
    return true;
}

bool CTGZArchive::SkipItem(const CArchiveEntryInfo& entry)
{
    if (m_reader == nullptr) {
        return false;
    }
    std::vector<char> scratch(64 * 1024);
    int64_t total = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(m_reader, scratch.data(), scratch.size());
        if (got < 0) {
            m_error = true;
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total == entry.size;
}
