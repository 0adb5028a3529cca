/*
 * Feeds libarchive from a byte range of a file through read, skip and seek callbacks, and inflates
 * gzip in between when the range starts with the gzip magic. Open records the range and decides
 * whether to inflate. OpenReader rewinds the position, starts a fresh zlib stream and wires the
 * callbacks to this object. libarchive then pulls blocks through ReadCallback, which either reads
 * raw bytes with pread or calls InflateNext. m_position counts raw section bytes in both modes,
 * and m_damage carries an inflate failure's reason to libarchive and to FinishGzip.
 */
#include "package/ArchiveSection.h"

#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Large blocks keep the number of system calls and of libarchive's
// refills low; the gzip filter inflates straight out of this block.
constexpr size_t kBlockSize = 64 * 1024;

} // namespace

CArchiveSection::~CArchiveSection()
{
    // Releases the descriptor and any zlib stream through the same path a reopen uses.
    Close();
}

bool CArchiveSection::Open(const std::string& path, int64_t start, int64_t length, bool inflateGzip)
{
    // Closing first means reopening the same object releases the previous descriptor and zlib
    // stream.
    Close();
    m_gzip = inflateGzip;
    if (start < 0 || length < 0) {
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    int rc = fstat(fd, &info);
    // The range must fit inside the file; the descriptor is closed here, since it is not yet
    // stored in m_fd.
    if (rc != 0 || start + length > static_cast<int64_t>(info.st_size)) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_start = start;
    m_length = length;
    m_position = 0;
    // m_block is sized here, so OpenReader and the callbacks depend on a successful Open.
    m_block.resize(kBlockSize);
    if (m_gzip) {
        // A bare tar (a downloaded archive) is read as it is.
        unsigned char magic[2] = {0, 0};
        ssize_t got = pread(m_fd, magic, sizeof(magic), m_start);
        m_gzip = got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    }
    return true;
}

void CArchiveSection::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    // The zlib stream is ended only if OpenReader started it; the z_stream allocation is kept for
    // the next OpenReader.
    if (m_streamOpen) {
        inflateEnd(m_stream.get());
        m_streamOpen = false;
    }
}

ssize_t CArchiveSection::ReadRaw(char* buffer, size_t size)
{
    // Clamps the read to what remains of the section and advances m_position only by the bytes
    // actually read, retrying on EINTR.
    int64_t left = m_length - m_position;
    if (left <= 0) {
        return 0;
    }
    if (static_cast<int64_t>(size) > left) {
        size = static_cast<size_t>(left);
    }
    for (;;) {
        ssize_t got = pread(m_fd, buffer, size, m_start + m_position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got > 0) {
            m_position += got;
        }
        return got;
    }
}

ssize_t CArchiveSection::InflateNext()
{
    // Returns the next run of inflated bytes in m_block, 0 at a clean end, or -1 with m_damage
    // set. It loops until inflate produces something, because a call can consume input such as a
    // header or padding without producing output.
    z_stream* stream = m_stream.get();
    for (;;) {
        if (stream->avail_in == 0) {
            ssize_t got = ReadRaw(m_input.data(), m_input.size());
            if (got < 0) {
                m_damage = "the package cannot be read";
                return -1;
            }
            if (got == 0) {
                // An empty section is an archive without entries.
                if (m_memberEnded || !m_anyInput) {
                    return 0;
                }
                m_damage = "the compressed data stops before its end";
                return -1;
            }
            m_anyInput = true;
            stream->next_in = reinterpret_cast<Bytef*>(m_input.data());
            stream->avail_in = static_cast<uInt>(got);
        }
        if (m_memberEnded) {
            // After a member: another member, or zero padding to the end.
            if (stream->next_in[0] == 0) {
                ++stream->next_in;
                --stream->avail_in;
                continue;
            }
            if (stream->next_in[0] != 0x1F) {
                m_damage = "unknown data follows the compressed stream";
                return -1;
            }
            inflateReset(stream);
            m_memberEnded = false;
        }
        stream->next_out = reinterpret_cast<Bytef*>(m_block.data());
        stream->avail_out = static_cast<uInt>(m_block.size());
        int rc = inflate(stream, Z_NO_FLUSH);
        // produced is taken before rc is examined, so output from the call that reaches
        // Z_STREAM_END is still returned.
        ssize_t produced = static_cast<ssize_t>(m_block.size() - stream->avail_out);
        if (rc == Z_STREAM_END) {
            // zlib has compared the member's CRC-32 and length by now.
            m_memberEnded = true;
        } else if (rc == Z_BUF_ERROR && stream->avail_in == 0) {
            // More input needed.
        } else if (rc != Z_OK) {
            m_damage = std::string("the compressed data is damaged (") +
                       (stream->msg ? stream->msg : "inflate") + ")";
            return -1;
        }
        // Nothing produced (for example, only a header or trailer was consumed): the loop reads or
        // inflates again.
        if (produced > 0) {
            return produced;
        }
    }
}

bool CArchiveSection::FinishGzip()
{
    // Without gzip there is nothing to finish, so the result is true. With gzip but no open
    // stream, the result is whether no damage reason was recorded.
    if (!m_gzip || !m_streamOpen) {
        return m_gzip ? m_damage.empty() : true;
    }
    // Inflates and discards whatever libarchive left unread, so the last member's trailer and any
    // padding after it are checked too.
    for (;;) {
        ssize_t got = InflateNext();
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            return false;
        }
    }
}

// libarchive's read callback. It points libarchive at m_block, which the next call overwrites, and
// returns the byte count: 0 for the end of data, -1 for an error reported through
// archive_set_error.
la_ssize_t CArchiveSection::ReadCallback(struct archive* reader, void* clientData, const void** buffer)
{
    auto* self = static_cast<CArchiveSection*>(clientData);
    *buffer = self->m_block.data();
    if (self->m_gzip) {
        ssize_t got = self->InflateNext();
        if (got < 0) {
            // Handing the reason to libarchive lets archive_error_string report the inflate
            // failure.
            archive_set_error(reader, EINVAL, "%s", self->m_damage.c_str());
        }
        return got;
    }
    // The raw path works like ReadRaw, but reports errno to libarchive on failure.
    int64_t left = self->m_length - self->m_position;
    if (left <= 0) {
        return 0;
    }
    size_t wanted = self->m_block.size();
    if (static_cast<int64_t>(wanted) > left) {
        wanted = static_cast<size_t>(left);
    }
    for (;;) {
        ssize_t got = pread(self->m_fd, self->m_block.data(), wanted, self->m_start + self->m_position);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            archive_set_error(reader, errno, "cannot read the archive: %s", strerror(errno));
            return -1;
        }
        self->m_position += got;
        return got;
    }
}

// Skipping only moves m_position, clamped to what remains of the section; no bytes are read.
// Example: with 100 bytes left, a request for 300 returns 100.
la_int64_t CArchiveSection::SkipCallback(struct archive*, void* clientData, la_int64_t request)
{
    auto* self = static_cast<CArchiveSection*>(clientData);
    int64_t left = self->m_length - self->m_position;
    if (request <= 0 || left <= 0) {
        return 0;
    }
    int64_t skipped = request < left ? request : left;
    self->m_position += skipped;
    return skipped;
}

// Positions are relative to the section, so SEEK_END counts from m_length. Example: in a 5000-byte
// section, SEEK_END with offset -22 moves to 4978.
la_int64_t CArchiveSection::SeekCallback(struct archive* reader, void* clientData, la_int64_t offset,
                                         int whence)
{
    auto* self = static_cast<CArchiveSection*>(clientData);
    int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->m_position + offset;
        break;
    case SEEK_END:
        target = self->m_length + offset;
        break;
    default:
        return ARCHIVE_FATAL;
    }
    // A target before the section's start is refused and the position is left unchanged.
    if (target < 0) {
        archive_set_error(reader, EINVAL, "seek before the start of the archive");
        return ARCHIVE_FATAL;
    }
    // Reads past the end deliver nothing, as with a file.
    self->m_position = target;
    return target;
}

// Needs a successful Open first. Each call rewinds to the section's start and, for gzip, starts a
// fresh zlib stream, so the same section can be walked more than once. The returned reader belongs
// to the caller, who frees it with archive_read_free.
struct archive* CArchiveSection::OpenReader(void (*configure)(struct archive*), bool seekable)
{
    if (m_fd < 0) {
        return nullptr;
    }
    m_position = 0;
    struct archive* reader = archive_read_new();
    if (reader == nullptr) {
        return nullptr;
    }
    // The caller chooses formats and filters before the reader is opened.
    configure(reader);
    if (m_gzip) {
        if (!m_stream) {
            m_stream = std::make_unique<z_stream>();
        }
        if (m_streamOpen) {
            inflateEnd(m_stream.get());
            m_streamOpen = false;
        }
        // A zeroed stream makes zlib use its default allocator, and also clears counters left from
        // a previous walk.
        memset(m_stream.get(), 0, sizeof(z_stream));
        // 16 + 15: the gzip wrapper, whose trailer zlib checks.
        if (inflateInit2(m_stream.get(), 16 + MAX_WBITS) != Z_OK) {
            archive_read_free(reader);
            return nullptr;
        }
        m_streamOpen = true;
        m_memberEnded = false;
        m_anyInput = false;
        m_damage.clear();
        // m_input is the size of m_block, so each raw read fills at most one block of compressed
        // input.
        m_input.resize(m_block.size());
    }
    int rc = archive_read_set_read_callback(reader, ReadCallback);
    // Skipping inflated bytes means inflating them: libarchive reads through.
    if (rc == ARCHIVE_OK && !m_gzip) {
        rc = archive_read_set_skip_callback(reader, SkipCallback);
    }
    // The seek callback is installed only when the caller asks for it, as the seekable ZIP reader
    // needs it.
    if (rc == ARCHIVE_OK && seekable) {
        rc = archive_read_set_seek_callback(reader, SeekCallback);
    }
    if (rc == ARCHIVE_OK) {
        // The callbacks reach this object through the callback data, so the object must stay open
        // and alive for as long as the reader is used.
        rc = archive_read_set_callback_data(reader, this);
    }
    if (rc == ARCHIVE_OK) {
        // Opening already reads through the callbacks, so a read or inflate failure can surface
        // here.
        rc = archive_read_open1(reader);
    }
    // On any failure the reader is freed here, and the caller gets null.
    if (rc != ARCHIVE_OK) {
        archive_read_free(reader);
        return nullptr;
    }
    return reader;
}

// Fills info's kind, name and size from a libarchive entry. It answers false for an entry without
// a name, for a size outside 0 to INT32_MAX, or for a name too long for info.name. modeText and
// permissionText are left to DescribeMode.
bool DescribeEntry(struct archive_entry* entry, CArchiveEntryInfo& info)
{
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        // Falls back to the UTF-8 form of the name when the plain one is unavailable.
        name = archive_entry_pathname_utf8(entry);
    }
    if (name == nullptr) {
        return false;
    }
    if (archive_entry_size_is_set(entry) &&
        (archive_entry_size(entry) < 0 || archive_entry_size(entry) > INT32_MAX)) {
        return false;
    }
    mode_t type = archive_entry_filetype(entry);
    // A hard link is tested before the file type, so it counts as ARCHIVE_ENTRY_OTHER whatever
    // type it carries.
    if (archive_entry_hardlink(entry) != nullptr) {
        info.kind = ARCHIVE_ENTRY_OTHER;
    } else if (type == AE_IFDIR) {
        info.kind = ARCHIVE_ENTRY_FOLDER;
    } else if (type == AE_IFREG) {
        info.kind = ARCHIVE_ENTRY_FILE;
    } else {
        info.kind = ARCHIVE_ENTRY_OTHER;
    }

    // The limit leaves room for a possibly added slash and the terminator. Example: a 1023-byte
    // folder name without a trailing slash needs 1024 bytes and fails.
    size_t limit = sizeof(info.name) - 1;
    size_t length = strlen(name);
    bool slashMissing = info.kind == ARCHIVE_ENTRY_FOLDER && length > 0 && name[length - 1] != '/';
    if (length + (slashMissing ? 1 : 0) > limit) {
        return false;
    }
    memcpy(info.name, name, length);
    info.name[length] = '\0';
    // Callers tell folders by the trailing slash.
    if (slashMissing) {
        info.name[length] = '/';
        info.name[length + 1] = '\0';
    }
    // An entry whose size is not set is recorded as 0 bytes.
    info.size = archive_entry_size_is_set(entry) ? static_cast<int32_t>(archive_entry_size(entry)) : 0;
    return true;
}

// A mode with no permission bits at all gets 0755 for folders and 0644 otherwise. permissionText
// keeps only the low nine bits in octal; for example, mode 0100755 gives "755".
void DescribeMode(unsigned int mode, bool folder, CArchiveEntryInfo& info)
{
    if ((mode & 07777) == 0) {
        mode |= folder ? 0755 : 0644;
    }
    FormatModeText(mode, info.modeText);
    snprintf(info.permissionText, sizeof(info.permissionText), "%o", mode & 0777);
}

// Builds ls-style text: a type letter, three rwx triplets and a trailing space. setuid, setgid and
// sticky show as s, S, t or T depending on the matching execute bit; for example, 0104755 gives
// "-rwsr-xr-x ".
void FormatModeText(unsigned int mode, char (&text)[12])
{
    char type = '?';
    switch (mode & AE_IFMT) {
    case AE_IFREG:
        type = '-';
        break;
    case AE_IFDIR:
        type = 'd';
        break;
    case AE_IFLNK:
        type = 'l';
        break;
    case AE_IFCHR:
        type = 'c';
        break;
    case AE_IFBLK:
        type = 'b';
        break;
    case AE_IFIFO:
        type = 'p';
        break;
    case AE_IFSOCK:
        type = 's';
        break;
    // A type outside the listed ones is shown as '?'.
    default:
        break;
    }
    text[0] = type;
    text[1] = (mode & 0400) ? 'r' : '-';
    text[2] = (mode & 0200) ? 'w' : '-';
    text[3] = (mode & 04000) ? ((mode & 0100) ? 's' : 'S') : ((mode & 0100) ? 'x' : '-');
    text[4] = (mode & 0040) ? 'r' : '-';
    text[5] = (mode & 0020) ? 'w' : '-';
    text[6] = (mode & 02000) ? ((mode & 0010) ? 's' : 'S') : ((mode & 0010) ? 'x' : '-');
    text[7] = (mode & 0004) ? 'r' : '-';
    text[8] = (mode & 0002) ? 'w' : '-';
    text[9] = (mode & 01000) ? ((mode & 0001) ? 't' : 'T') : ((mode & 0001) ? 'x' : '-');
    text[10] = ' ';
    text[11] = '\0';
}
