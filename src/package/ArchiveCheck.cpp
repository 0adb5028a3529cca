// The ZIP check reads the central directory itself, because libarchive takes
// each member's name from its local header and never compares it with the
// directory's copy: a damaged name would otherwise pass as another file.
// Data checksums are left to libarchive, which checks each member's CRC-32
// as the member is read to its end.
#include "package/ArchiveCheck.h"

#include "package/ArchiveSection.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{

// Block sizes for the gzip check; the inflated output is thrown away each round, and only zlib's
// verdict on each member is used.
constexpr size_t kGzipInputBlock = 256 * 1024;
constexpr size_t kGzipOutputBlock = 256 * 1024;
// A directory this large would describe millions of members.
constexpr uint64_t kMaxCentralDirectory = 256u * 1024 * 1024;

// Record signatures as the 32-bit values that Le32 yields from the little-endian bytes on disk.
const uint32_t kLocalHeaderSignature = 0x04034b50;
const uint32_t kCentralHeaderSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kZip64EndSignature = 0x06064b50;
const uint32_t kZip64LocatorSignature = 0x07064b50;

// A byte range of a file read with pread: offsets are inside the section.
class CSectionBytes
{
  public:
    // This also closes a descriptor left behind by an Open that failed on its size test after open
    // had succeeded.
    ~CSectionBytes()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Open(const std::string& path, int64_t start, int64_t length)
    {
        // A negative start or length is refused before the file is touched.
        if (start < 0 || length < 0)
            return false;
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        struct stat info;
        int rc = fstat(m_fd, &info);
        // The section must lie inside the file. Example: with a 1000-byte file, start 900 and
        // length 200 reach 1100 and fail.
        if (rc != 0 || start + length > static_cast<int64_t>(info.st_size))
            return false;
        m_start = start;
        m_length = length;
        return true;
    }
    int64_t Length() const { return m_length; }
    // Exactly count bytes at offset, or false.
    bool Read(int64_t offset, void* buffer, size_t count) const
    {
        // The requested range must lie inside the section. Example: offset 10 with count 20 in a
        // 25-byte section fails, because 20 is more than the 15 bytes left.
        if (offset < 0 || offset > m_length || static_cast<int64_t>(count) > m_length - offset)
            return false;
        size_t done = 0;
        while (done < count) {
            // pread may return fewer bytes than asked, so the loop goes on from done. It retries
            // on EINTR, and treats 0 (end of file) like an error, since exactly count bytes are
            // required.
            ssize_t got = pread(m_fd, static_cast<char*>(buffer) + done, count - done,
                                m_start + offset + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    // Up to count bytes at offset; the number read, -1 on an error.
    ssize_t ReadSome(int64_t offset, void* buffer, size_t count) const
    {
        // count is clamped to what remains of the section; at or past its end the result is 0,
        // which callers read as the end.
        int64_t left = m_length - offset;
        if (left <= 0)
            return 0;
        if (static_cast<int64_t>(count) > left)
            count = static_cast<size_t>(left);
        for (;;) {
            // A single pread; a short read is returned as it is, and callers loop.
            ssize_t got = pread(m_fd, buffer, count, m_start + offset);
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    }

  private:
    int m_fd = -1;
    int64_t m_start = 0;
    int64_t m_length = 0;
};

// ZIP stores its integers little-endian; Le16, Le32 and Le64 assemble them byte by byte, so the
// result does not depend on the host's byte order.
uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const unsigned char* p)
{
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// Records the reason and returns false, so that a check can fail with a single return statement.
bool Fail(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

struct CZipEnd {
    // Filled from the plain end record, then overwritten from the ZIP64 end record when any plain
    // field is at its maximum.
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;
    // Where the directory must end: the end record, or the ZIP64 one.
    uint64_t directoryEnd = 0;
};

// The end of central directory record is the last thing in the section; its
// comment must reach exactly to the section's end.
bool FindEndRecord(const CSectionBytes& bytes, CZipEnd& end, std::string& reason)
{
    const int64_t length = bytes.Length();
    // 22 bytes is the smallest end record: one with an empty comment.
    if (length < 22)
        return Fail(reason, "the ZIP directory is missing");
    // The search window is the record plus the longest possible comment (65535 bytes). Example: a
    // 10,000-byte section is read whole, while a 1 MB section reads only its last 65,557 bytes.
    const int64_t window = length < 22 + 65535 ? length : 22 + 65535;
    std::vector<unsigned char> tail(static_cast<size_t>(window));
    if (!bytes.Read(length - window, tail.data(), tail.size()))
        return Fail(reason, "the package cannot be read");
    // Scans backwards from the last place a record fits. A signature counts only if its comment
    // length (offset 20) reaches exactly to the window's end, which passes over a signature that
    // happens to lie inside a comment. Example: window 100, at 50 and comment length 28 give 50 +
    // 22 + 28 = 100, a match.
    for (int64_t at = window - 22; at >= 0; --at) {
        const unsigned char* p = tail.data() + at;
        if (Le32(p) != kEndSignature || at + 22 + Le16(p + 20) != window)
            continue;
        // Record offsets 10, 12 and 16 hold the total entry count, the directory size and the
        // directory offset.
        end.entries = Le16(p + 10);
        end.directorySize = Le32(p + 12);
        end.directoryOffset = Le32(p + 16);
        // The record's own offset in the section, where a plain directory must end.
        end.directoryEnd = static_cast<uint64_t>(length - window + at);
        // A field at its all-ones maximum means the real value is kept in the ZIP64 end record.
        const bool zip64 =
            end.entries == 0xFFFF || end.directorySize == 0xFFFFFFFF || end.directoryOffset == 0xFFFFFFFF;
        if (!zip64)
            return true;
        unsigned char locator[20];
        // The ZIP64 locator is the 20 bytes just before the end record, and its offset 8 holds the
        // position of the ZIP64 end record. An end record closer than 20 bytes to the section's
        // start gives a negative offset, which Read refuses.
        const int64_t locatorAt = static_cast<int64_t>(end.directoryEnd) - 20;
        if (!bytes.Read(locatorAt, locator, sizeof(locator)) || Le32(locator) != kZip64LocatorSignature)
            return Fail(reason, "the ZIP64 end record is missing");
        const uint64_t recordAt = Le64(locator + 8);
        unsigned char record[56];
        if (!bytes.Read(static_cast<int64_t>(recordAt), record, sizeof(record)) ||
            Le32(record) != kZip64EndSignature)
            return Fail(reason, "the ZIP64 end record is damaged");
        // ZIP64 end record offsets 32, 40 and 48 hold the total entries, directory size and
        // directory offset; the directory must then end where this record starts.
        end.entries = Le64(record + 32);
        end.directorySize = Le64(record + 40);
        end.directoryOffset = Le64(record + 48);
        end.directoryEnd = recordAt;
        return true;
    }
    // Reached when no candidate in the window had both the signature and a matching comment
    // length.
    return Fail(reason, "the ZIP directory's end record is missing or damaged");
}

// The ZIP64 extra field holds, in this order, the values whose 32-bit
// fields are all ones; only the local header offset is wanted here.
bool Zip64LocalOffset(const unsigned char* extra, size_t size, uint32_t usize, uint32_t csize,
                      uint64_t& offset)
{
    // Walks the extra field as blocks of (id, size, data); a block whose size runs past the field
    // fails.
    size_t at = 0;
    while (at + 4 <= size) {
        const uint16_t id = Le16(extra + at);
        const uint16_t fieldSize = Le16(extra + at + 2);
        if (at + 4 + fieldSize > size)
            return false;
        if (id == 0x0001) {
            // One 8-byte value is skipped for each size that is all ones, since those come first.
            // Example: with both sizes all ones, skip is 16, the offset is read at data + 16, and
            // the block must hold at least 24 bytes.
            size_t skip = (usize == 0xFFFFFFFF ? 8 : 0) + (csize == 0xFFFFFFFF ? 8 : 0);
            if (skip + 8 > fieldSize)
                return false;
            offset = Le64(extra + at + 4 + skip);
            return true;
        }
        at += 4 + fieldSize;
    }
    // No ZIP64 block (id 1) was found.
    return false;
}

bool CheckZipDirectory(const CSectionBytes& bytes, uint64_t& entries, std::string& reason)
{
    CZipEnd end;
    if (!FindEndRecord(bytes, end, reason))
        return false;
    // The directory is capped before it is allocated, and it must end exactly where the end record
    // (or the ZIP64 one) begins. Example: offset 1000 and size 500 require directoryEnd to be
    // 1500.
    if (end.directorySize > kMaxCentralDirectory || end.directoryOffset > end.directoryEnd ||
        end.directoryOffset + end.directorySize != end.directoryEnd)
        return Fail(reason, "the ZIP directory's size or place is damaged");
    std::vector<unsigned char> directory(static_cast<size_t>(end.directorySize));
    if (!bytes.Read(static_cast<int64_t>(end.directoryOffset), directory.data(), directory.size()))
        return Fail(reason, "the ZIP directory cannot be read");

    // at is the byte offset of the current record in the directory; records are walked in order,
    // one per counted entry.
    size_t at = 0;
    std::vector<unsigned char> local;
    for (uint64_t i = 0; i < end.entries; ++i) {
        // 46 bytes is the fixed part of a central record; running out of bytes before the count is
        // reached means too few records.
        if (at + 46 > directory.size() || Le32(directory.data() + at) != kCentralHeaderSignature)
            return Fail(reason, "the ZIP directory holds fewer members than it counts");
        const unsigned char* header = directory.data() + at;
        // Fixed-part offsets: 20 compressed size, 24 uncompressed size, 28, 30 and 32 the name,
        // extra and comment lengths, 42 the local header offset.
        const uint32_t csize = Le32(header + 20);
        const uint32_t usize = Le32(header + 24);
        const size_t nameLength = Le16(header + 28);
        const size_t extraLength = Le16(header + 30);
        const size_t commentLength = Le16(header + 32);
        uint64_t localAt = Le32(header + 42);
        const size_t recordSize = 46 + nameLength + extraLength + commentLength;
        if (at + recordSize > directory.size())
            return Fail(reason, "a ZIP directory record is damaged");
        const unsigned char* name = header + 46;
        // An all-ones local offset is read from the ZIP64 extra field, which follows the name;
        // both sizes are passed so the right values can be skipped.
        if (localAt == 0xFFFFFFFF && !Zip64LocalOffset(name + nameLength, extraLength, usize, csize, localAt))
            return Fail(reason, "a ZIP directory record is damaged");
        std::string shown(reinterpret_cast<const char*>(name), nameLength);

        // A local header is 30 fixed bytes followed by its name; only as many name bytes as the
        // central copy holds are read.
        local.resize(30 + nameLength);
        // The whole local header must lie before the directory and must start with its signature.
        if (localAt + local.size() > end.directoryOffset ||
            !bytes.Read(static_cast<int64_t>(localAt), local.data(), local.size()) ||
            Le32(local.data()) != kLocalHeaderSignature)
            return Fail(reason, "the header of \"" + shown + "\" is missing or damaged");
        // Local header offset 26 holds its name length; the length and every byte of the name must
        // equal the central copy.
        if (Le16(local.data() + 26) != nameLength || memcmp(local.data() + 30, name, nameLength) != 0)
            return Fail(reason, "the two copies of the name \"" + shown + "\" differ");
        at += recordSize;
    }
    // Bytes left after the counted records mean the directory holds records beyond its count.
    if (at != directory.size())
        return Fail(reason, "the ZIP directory holds more members than it counts");
    entries = end.entries;
    return true;
}

// Turns on libarchive's seekable ZIP reader, which works from the central directory; for that, the
// reader is opened with a seek callback.
void ConfigureZip(struct archive* reader)
{
    archive_read_support_format_zip_seekable(reader);
}

// Every member read to its end through libarchive, which compares its
// CRC-32 and sizes; a warning is damage here.
bool CheckZipMembers(const std::string& path, int64_t start, int64_t length, uint64_t entries,
                     std::string& reason)
{
    CArchiveSection section;
    if (!section.Open(path, start, length))
        return Fail(reason, "the package cannot be read");
    // true asks OpenReader to install the seek callback that the seekable ZIP reader needs.
    struct archive* reader = section.OpenReader(ConfigureZip, true);
    if (reader == nullptr)
        return Fail(reason, "the ZIP directory cannot be read");
    uint64_t seen = 0;
    bool sound = true;
    for (;;) {
        struct archive_entry* header = nullptr;
        // Any header result other than ARCHIVE_OK or ARCHIVE_EOF, a warning included, ends the
        // walk as damage.
        int rc = archive_read_next_header(reader, &header);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK) {
            const char* text = archive_error_string(reader);
            sound = Fail(reason, text ? text : "a ZIP header is damaged");
            break;
        }
        ++seen;
        const char* name = archive_entry_pathname(header);
        const std::string shown = name ? name : "";
        // An encrypted member cannot be inflated to check its CRC-32, so it is reported instead of
        // being read.
        if (archive_entry_is_encrypted(header)) {
            sound = Fail(reason, "\"" + shown + "\" is encrypted");
            break;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Reads the member's data to its end and discards it. Any result but ARCHIVE_EOF, a
        // warning included, is taken as damage.
        do {
            rc = archive_read_data_block(reader, &block, &size, &offset);
        } while (rc == ARCHIVE_OK);
        if (rc != ARCHIVE_EOF) {
            const char* text = archive_error_string(reader);
            sound = Fail(reason, "\"" + shown + "\": " + (text ? text : "its data is damaged"));
            break;
        }
    }
    // The reader is freed on every path once it has been opened.
    archive_read_free(reader);
    // A member count that differs from the directory's count fails even when every member read
    // cleanly; after a read failure, that failure's reason is kept instead.
    if (sound && seen != entries)
        return Fail(reason, "the ZIP directory and its members do not agree");
    return sound;
}

} // namespace

bool CheckGzipSection(const std::string& path, int64_t start, int64_t length, std::string& reason)
{
    CSectionBytes bytes;
    if (!bytes.Open(path, start, length))
        return Fail(reason, "the package cannot be read");
    // Both buffers are reused for every read and every inflate call.
    std::vector<unsigned char> input(kGzipInputBlock);
    std::vector<unsigned char> output(kGzipOutputBlock);
    z_stream stream;
    // A zeroed stream leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    memset(&stream, 0, sizeof(stream));
    // 16 + 15: the gzip wrapper, whose trailer zlib checks.
    int rc = inflateInit2(&stream, 16 + MAX_WBITS);
    if (rc != Z_OK)
        return Fail(reason, "out of memory");

    // position is the next section offset to read, inStream is false between members, and
    // anyMember records that at least one member reached its end.
    int64_t position = 0;
    bool inStream = true;
    bool sound = true;
    bool anyMember = false;
    while (sound) {
        // Input is refilled only once zlib has consumed the previous block.
        if (stream.avail_in == 0) {
            ssize_t got = bytes.ReadSome(position, input.data(), input.size());
            if (got < 0) {
                sound = Fail(reason, "the package cannot be read");
                break;
            }
            // End of the section: the loop stops, and the test after it decides whether the stream
            // was complete.
            if (got == 0)
                break;
            position += got;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        if (!inStream) {
            // After a member: another member, or zero padding to the end.
            if (stream.next_in[0] == 0) {
                ++stream.next_in;
                --stream.avail_in;
                continue;
            }
            if (stream.next_in[0] != 0x1F) {
                sound = Fail(reason, "unknown data follows the compressed stream");
                break;
            }
            inflateReset(&stream);
            inStream = true;
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        // The output is overwritten each round; only inflate's return code matters.
        rc = inflate(&stream, Z_NO_FLUSH);
        // Input may remain after a member's end; the next round, with inStream false, looks at it
        // for padding or another member.
        if (rc == Z_STREAM_END) {
            inStream = false;
            anyMember = true;
            continue;
        }
        // Z_BUF_ERROR with no input left only asks for more input, which the top of the loop
        // fetches.
        if (rc == Z_BUF_ERROR && stream.avail_in == 0)
            continue;
        if (rc != Z_OK) {
            sound = Fail(reason, std::string("the compressed data is damaged (") +
                                     (stream.msg ? stream.msg : "inflate failed") + ")");
            break;
        }
    }
    inflateEnd(&stream);
    // Ending inside a member fails, and so does a section where no member ever ended, an empty one
    // included. Example: a stream cut short in its trailer leaves inStream true.
    if (sound && (inStream || !anyMember))
        return Fail(reason, "the compressed data stops before its end");
    return sound;
}

// The directory check runs first, and member data is read only if the names agree; its entry count
// is carried over for the final comparison.
bool CheckZipSection(const std::string& path, int64_t start, int64_t length, std::string& reason)
{
    CSectionBytes bytes;
    if (!bytes.Open(path, start, length))
        return Fail(reason, "the package cannot be read");
    uint64_t entries = 0;
    if (!CheckZipDirectory(bytes, entries, reason))
        return false;
    return CheckZipMembers(path, start, length, entries, reason);
}

// The same directory check, without inflating any member.
bool CheckZipDirectorySection(const std::string& path, int64_t start, int64_t length, std::string& reason)
{
    CSectionBytes bytes;
    if (!bytes.Open(path, start, length))
        return Fail(reason, "the package cannot be read");
    uint64_t entries = 0;
    return CheckZipDirectory(bytes, entries, reason);
}

bool CheckArchiveSection(int kind, const std::string& path, int64_t start, int64_t length,
                         std::string& reason)
{
    // Only kinds 1 and 2 are checked; any other value returns true and leaves reason untouched.
    switch (kind) {
    case 1:
        return CheckGzipSection(path, start, length, reason);
    case 2:
        return CheckZipSection(path, start, length, reason);
    default:
        return true;
    }
}
