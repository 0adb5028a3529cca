#pragma once
// A byte range [start, start + length) of a file seen by libarchive as a
// whole file: read, skip and seek callbacks over it, reading in large blocks
// with pread so the range is never copied out of the file.
#include "package/Archive.h"

#include <archive.h>
#include <cstdint>
#include <string>
#include <vector>

class CArchiveSection
{
  public:
    CArchiveSection() = default;
    ~CArchiveSection();
    CArchiveSection(const CArchiveSection&) = delete;
    CArchiveSection& operator=(const CArchiveSection&) = delete;

    // False when the file cannot be opened or the range is not inside it.
    bool Open(const std::string& path, int64_t start, int64_t length);
    void Close();

    // A reader with the section's callbacks set and opened; nullptr when
    // libarchive does not recognise the data. The formats and filters are
    // enabled by the caller through configure.
    struct archive* OpenReader(void (*configure)(struct archive*), bool seekable);

  private:
    static la_ssize_t ReadCallback(struct archive* reader, void* clientData, const void** buffer);
    static la_int64_t SkipCallback(struct archive* reader, void* clientData, la_int64_t request);
    static la_int64_t SeekCallback(struct archive* reader, void* clientData, la_int64_t offset, int whence);

    int m_fd = -1;
    int64_t m_start = 0;
    int64_t m_length = 0;
    int64_t m_position = 0;
    std::vector<char> m_block;
};

// The parts of an entry record that both readers fill the same way: the
// name (cut to maxName characters, then to what the record holds, folders
// ending in "/"), the size and the kind. False when the entry cannot be
// described (no name, a size outside 32 bits).
bool DescribeEntry(struct archive_entry* entry, size_t maxName, CArchiveEntryInfo& info);

// "drwxr-xr-x " style text of a mode, with its trailing space.
void FormatModeText(unsigned int mode, char (&text)[12]);
