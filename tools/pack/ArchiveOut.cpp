/*
 * Writes a zip archive, or a GNU tar archive compressed with gzip, through libarchive, one entry
 * at a time. Open must run first: it picks the format and creates the output file. AddFolder and
 * AddFile then write entries, and Close finishes the archive. Every libarchive failure becomes a
 * CPackError that names the action and the archive's path. AddFile streams the source file into
 * the archive and hands each written chunk to an optional sink.
 */
#include "ArchiveOut.h"

#include "PackError.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pack
{

namespace
{

// Frees the entry on every way out of the method, including when Check throws.
struct CEntryHolder {
    struct archive_entry* entry = archive_entry_new();
    ~CEntryHolder() { archive_entry_free(entry); }
};

} // namespace

CArchiveOut::~CArchiveOut()
{
    // Reached when Close never ran or threw; the archive is freed without being finished.
    if (m_archive)
        archive_write_free(m_archive);
}

void CArchiveOut::Check(int rc, const std::string& what)
{
    // Warnings are let through; only results below ARCHIVE_WARN throw.
    if (rc >= ARCHIVE_WARN)
        return;
    const char* reason = m_archive ? archive_error_string(m_archive) : nullptr;
    throw CPackError("cannot " + what + " " + m_path + ": " + (reason ? reason : "archive error"));
}

void CArchiveOut::Open(const std::string& path, EArchiveFormat format)
{
    m_path = path;
    m_archive = archive_write_new();
    if (!m_archive)
        throw CPackError("out of memory");
    int rc;
    if (format == EArchiveFormat::ZIP) {
        rc = archive_write_set_format_zip(m_archive);
        Check(rc, "set up");
    } else {
        rc = archive_write_add_filter_gzip(m_archive);
        Check(rc, "set up");
        // No time in the gzip header: packing twice gives the same bytes.
        rc = archive_write_set_filter_option(m_archive, "gzip", "timestamp", nullptr);
        Check(rc, "set up");
        rc = archive_write_set_format_gnutar(m_archive);
        Check(rc, "set up");
    }
    rc = archive_write_open_filename(m_archive, path.c_str());
    Check(rc, "create");
}

void CArchiveOut::AddFolder(const std::string& name, int mode, time_t mtime)
{
    CEntryHolder holder;
    archive_entry_set_pathname(holder.entry, name.c_str());
    archive_entry_set_filetype(holder.entry, AE_IFDIR);
    archive_entry_set_perm(holder.entry, static_cast<mode_t>(mode));
    archive_entry_set_mtime(holder.entry, mtime, 0);
    int rc = archive_write_header(m_archive, holder.entry);
    Check(rc, "write \"" + name + "\" into");
}

int64_t CArchiveOut::AddFile(const std::string& name, const std::string& source, int mode, time_t mtime,
                             int64_t size, const std::function<void(const char*, size_t)>& sink)
{
    FILE* file = fopen(source.c_str(), "rb");
    if (!file)
        throw CPackError("cannot read " + source + ": " + strerror(errno));

    CEntryHolder holder;
    archive_entry_set_pathname(holder.entry, name.c_str());
    archive_entry_set_filetype(holder.entry, AE_IFREG);
    archive_entry_set_perm(holder.entry, static_cast<mode_t>(mode));
    archive_entry_set_mtime(holder.entry, mtime, 0);
    archive_entry_set_size(holder.entry, size);
    int rc = archive_write_header(m_archive, holder.entry);
    // The file is closed first because Check throws here.
    if (rc < ARCHIVE_WARN) {
        fclose(file);
        Check(rc, "write \"" + name + "\" into");
    }

    std::vector<char> buffer(1 << 16);
    int64_t total = 0;
    for (;;) {
        size_t got = fread(buffer.data(), 1, buffer.size(), file);
        if (got > 0) {
            // Never write more than the header promised, even if the file grew.
            size_t allowed = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got), size - total));
            la_ssize_t written = archive_write_data(m_archive, buffer.data(), allowed);
            if (written < 0 || static_cast<size_t>(written) != allowed) {
                fclose(file);
                // ARCHIVE_FATAL always makes Check throw, with libarchive's error text when there
                // is one.
                Check(ARCHIVE_FATAL, "write \"" + name + "\" into");
            }
            if (sink)
                sink(buffer.data(), allowed);
            // Counts every byte read, not only the bytes written, so a file that grew fails the
            // size check below.
            total += static_cast<int64_t>(got);
        }
        // A short read means end of file or an error; ferror below tells them apart.
        if (got < buffer.size())
            break;
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        throw CPackError("cannot read " + source);
    if (total != size)
        throw CPackError(source + " changed while it was being packed");
    return total;
}

void CArchiveOut::Close()
{
    if (!m_archive)
        return;
    int rc = archive_write_close(m_archive);
    Check(rc, "finish");
    // Runs only after a successful close; if Check throws, m_archive stays set and the destructor
    // frees it.
    archive_write_free(m_archive);
    m_archive = nullptr;
}

} // namespace pack
