#pragma once
// A byte range [start, start + length) of a file seen by libarchive as a
// whole file: read, skip and seek callbacks over it, reading in large blocks
// with pread so the range is never copied out of the file.
//
// A gzip section can be inflated here instead of by libarchive's filter,
// which never reads the gzip trailer: zlib then checks the CRC-32 and the
// length of every member, and FinishGzip tells after the last entry whether
// the whole stream was sound, in the same single pass over the data.
#include "package/Archive.h"

#include <archive.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

class CArchiveSection
{
  public:
    CArchiveSection() = default;
    ~CArchiveSection();
    CArchiveSection(const CArchiveSection&) = delete;
    CArchiveSection& operator=(const CArchiveSection&) = delete;

    // False when the file cannot be opened or the range is not inside it.
    // With inflateGzip the section is a gzip stream that libarchive sees
    // inflated (configure it without a gzip filter then).
    bool Open(const std::string& path, int64_t start, int64_t length, bool inflateGzip = false);
    void Close();

    // Inflating sections: reads the stream to its end after the archive's
    // last entry. False when it is damaged (a checksum or length that does
    // not match), ends early, or is followed by anything but zero padding.
    bool FinishGzip();
    bool InflatesGzip() const { return m_gzip; }

    // A reader with the section's callbacks set and opened; nullptr when
    // libarchive does not recognise the data. The formats and filters are
    // enabled by the caller through configure.
    struct archive* OpenReader(void (*configure)(struct archive*), bool seekable);

  private:
    static la_ssize_t ReadCallback(struct archive* reader, void* clientData, const void** buffer);
    static la_int64_t SkipCallback(struct archive* reader, void* clientData, la_int64_t request);
    static la_int64_t SeekCallback(struct archive* reader, void* clientData, la_int64_t offset, int whence);
    // The next raw block of the section; -1 on a read error.
    ssize_t ReadRaw(char* buffer, size_t size);
    // The next inflated block in m_block: its size, 0 at the stream's clean
    // end, -1 on damage (m_damage says what).
    ssize_t InflateNext();

    int m_fd = -1;
    int64_t m_start = 0;
    int64_t m_length = 0;
    int64_t m_position = 0;
    std::vector<char> m_block;

    bool m_gzip = false;
    std::vector<char> m_input;
    std::unique_ptr<z_stream> m_stream;
    bool m_streamOpen = false;
    bool m_memberEnded = false;
    bool m_anyInput = false;
    std::string m_damage;
};

// The parts of an entry record that both readers fill the same way: the
// whole name (folders ending in "/"), the size and the kind. False when the
// entry cannot be described: no name, a name longer than the record holds
// (a cut name could meet another entry's), a size outside 32 bits.
bool DescribeEntry(struct archive_entry* entry, CArchiveEntryInfo& info);

// The permission and mode texts of an entry's mode. An entry without any
// permission bits (archivers that keep none) gets 644, or 755 for a folder.
void DescribeMode(unsigned int mode, bool folder, CArchiveEntryInfo& info);

// "drwxr-xr-x " style text of a mode, with its trailing space.
void FormatModeText(unsigned int mode, char (&text)[12]);
