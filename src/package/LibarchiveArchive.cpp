/*
 * Drives a libarchive reader over a CArchiveSection for the concrete archive kinds. Open claims
 * the kind's process-wide slot, then opens the section and a configured reader. NextHeader steps
 * through the entries and records damage in m_error. Items read entry data straight from the
 * reader. Close frees the reader and releases the slot.
 */
#include "package/LibarchiveArchive.h"

#include <archive_entry.h>
#include <cstring>

int CLibarchiveItem::Read(void* buffer, int maximum)
{
    if (m_reader == nullptr || maximum <= 0) {
        return 0;
    }
    // A negative answer from libarchive sets the damaged flag the item was built with, and the
    // item then reports the end of its data as 0.
    la_ssize_t got = archive_read_data(m_reader, buffer, static_cast<size_t>(maximum));
    if (got < 0) {
        m_damaged = true;
        return 0;
    }
    return static_cast<int>(got);
}

CLibarchiveArchive::CLibarchiveArchive(std::atomic<int>& openArchives, void (*configure)(struct archive*),
                                       bool seekable, bool inflateGzip)
    : m_openArchives(openArchives), m_configure(configure), m_seekable(seekable), m_inflateGzip(inflateGzip)
{
}

CLibarchiveArchive::~CLibarchiveArchive()
{
    Close();
}

bool CLibarchiveArchive::Open(const std::string& path, int32_t sectionStart, int32_t sectionLength)
{
    int expected = 0;
    // The counter is 0 when no archive of this kind is open. The atomic exchange to 1 claims the
    // slot, so a second Open fails until Close, or a failed Open, sets it back to 0.
    if (!m_openArchives.compare_exchange_strong(expected, 1)) {
        return false;
    }
    m_error = false;
    if (!m_section.Open(path, sectionStart, sectionLength, m_inflateGzip)) {
        m_openArchives = 0;
        return false;
    }
    m_reader = m_section.OpenReader(m_configure, m_seekable);
    if (m_reader == nullptr) {
        m_section.Close();
        m_openArchives = 0;
        return false;
    }
    return true;
}

bool CLibarchiveArchive::Close()
{
    // The item goes first because it reads through m_reader, which is freed below.
    m_item.reset();
    // The slot is released only when this instance holds a reader. A Close after an Open that lost
    // the claim therefore leaves the other instance's claim alone.
    if (m_reader != nullptr) {
        archive_read_free(m_reader);
        m_reader = nullptr;
        m_section.Close();
        m_openArchives = 0;
    }
    return true;
}

struct archive_entry* CLibarchiveArchive::NextHeader(CArchiveEntryInfo& entry)
{
    m_item.reset();
    if (m_reader == nullptr) {
        return nullptr;
    }
    struct archive_entry* header = nullptr;
    int rc = archive_read_next_header(m_reader, &header);
    if (rc == ARCHIVE_EOF) {
        // At the archive's end the section is asked to finish its gzip stream, so a bad checksum
        // or trailing data still counts as an error.
        if (!m_section.FinishGzip()) {
            m_error = true;
        }
        return nullptr;
    }
    // ARCHIVE_WARN passes as a readable header. Only worse codes end the walk with an error.
    if (rc < ARCHIVE_WARN) {
        m_error = true;
        return nullptr;
    }
    memset(&entry, 0, sizeof(entry));
    if (!DescribeEntry(header, entry)) {
        m_error = true;
        return nullptr;
    }
    return header;
}
