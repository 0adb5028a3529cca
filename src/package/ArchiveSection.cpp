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
    Close();
}

bool CArchiveSection::Open(const std::string& path, int64_t start, int64_t length)
{
    Close();
    if (start < 0 || length < 0) {
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    int rc = fstat(fd, &info);
    if (rc != 0 || start + length > static_cast<int64_t>(info.st_size)) {
        close(fd);
        return false;
    }
    m_fd = fd;
    m_start = start;
    m_length = length;
    m_position = 0;
    m_block.resize(kBlockSize);
    return true;
}

void CArchiveSection::Close()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

la_ssize_t CArchiveSection::ReadCallback(struct archive* reader, void* clientData, const void** buffer)
{
    auto* self = static_cast<CArchiveSection*>(clientData);
    *buffer = self->m_block.data();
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
    if (target < 0) {
        archive_set_error(reader, EINVAL, "seek before the start of the archive");
        return ARCHIVE_FATAL;
    }
    // Reads past the end deliver nothing, as with a file.
    self->m_position = target;
    return target;
}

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
    configure(reader);
    int rc = archive_read_set_read_callback(reader, ReadCallback);
    if (rc == ARCHIVE_OK) {
        rc = archive_read_set_skip_callback(reader, SkipCallback);
    }
    if (rc == ARCHIVE_OK && seekable) {
        rc = archive_read_set_seek_callback(reader, SeekCallback);
    }
    if (rc == ARCHIVE_OK) {
        rc = archive_read_set_callback_data(reader, this);
    }
    if (rc == ARCHIVE_OK) {
        rc = archive_read_open1(reader);
    }
    if (rc != ARCHIVE_OK) {
        archive_read_free(reader);
        return nullptr;
    }
    return reader;
}

bool DescribeEntry(struct archive_entry* entry, size_t maxName, CArchiveEntryInfo& info)
{
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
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
    if (archive_entry_hardlink(entry) != nullptr) {
        info.kind = ARCHIVE_ENTRY_OTHER;
    } else if (type == AE_IFDIR) {
        info.kind = ARCHIVE_ENTRY_FOLDER;
    } else if (type == AE_IFREG) {
        info.kind = ARCHIVE_ENTRY_FILE;
    } else {
        info.kind = ARCHIVE_ENTRY_OTHER;
    }

    size_t limit = maxName < sizeof(info.name) - 1 ? maxName : sizeof(info.name) - 1;
    size_t length = strnlen(name, limit);
    memcpy(info.name, name, length);
    info.name[length] = '\0';
    // Callers tell folders by the trailing slash.
    if (info.kind == ARCHIVE_ENTRY_FOLDER && length > 0 && info.name[length - 1] != '/' && length < limit) {
        info.name[length] = '/';
        info.name[length + 1] = '\0';
    }
    info.size = archive_entry_size_is_set(entry) ? static_cast<int32_t>(archive_entry_size(entry)) : 0;
    return true;
}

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
