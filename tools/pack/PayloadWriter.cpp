/*
 * Builds or checks the payload archive and builds the locale archive. WriteFolder walks a folder
 * with CollectEntries, which follows links after CheckLink and refuses loops. It sorts the entries
 * by name and streams them through CArchiveOut, hashing the wanted files with CMd5 on the way.
 * ScanArchive instead reads an existing tar.gz or ZIP with libarchive, refusing links, special
 * files and unsafe names while counting and hashing. Both fill a CPayloadSummary whose digests are
 * keyed by the path below the archive's top folder; WriteLocale reuses the walk with outside links
 * always refused.
 */
#include "PayloadWriter.h"

#include "PackError.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace pack
{

namespace
{

// One file or folder found by the walk; size is set only for files, and mode holds only the
// permission bits.
struct CSourceEntry {
    std::string name; // inside the archive; folders end with "/"
    std::string path; // on disk
    bool folder = false;
    int mode = 0;
    int64_t size = 0;
    time_t mtime = 0;
};

using CFolderIds = std::vector<std::pair<dev_t, ino_t>>;

// Reproducible builds set SOURCE_DATE_EPOCH; no entry is then newer than it,
// so a fresh checkout packs to the same bytes as the last one.
time_t ClampedTime(time_t mtime)
{
    // Example: with SOURCE_DATE_EPOCH=1000 an mtime of 1500 becomes 1000 and 900 stays 900; an
    // empty, negative or non-numeric value such as "12x" leaves every time as it is.
    const char* epochText = getenv("SOURCE_DATE_EPOCH");
    if (!epochText || !epochText[0])
        return mtime;
    char* end = nullptr;
    long long epoch = strtoll(epochText, &end, 10);
    if (*end != '\0' || epoch < 0)
        return mtime;
    return mtime > static_cast<time_t>(epoch) ? static_cast<time_t>(epoch) : mtime;
}

// What a walk of the application folder needs to decide about links.
struct CWalkRules {
    std::string root;           // the real path of the folder being packed
    bool followOutside = false; // links leading out of it are followed, with a notice
};

// A string test on real paths. With folder "/srv/app", "/srv/app" and "/srv/app/x" are below but
// "/srv/apple" is not, because the next character must be "/".
bool IsBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path == folder || (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// A link is packed as what it points to: the installer copies contents and
// FTP has no links. One that leads out of the application folder packs
// files the packager may not mean to ship, so it needs to be asked for.
void CheckLink(const std::string& full, const CWalkRules& rules)
{
    // realpath resolves the whole chain of links; any failure, such as a missing target, is
    // reported as a link to nothing.
    char* target = realpath(full.c_str(), nullptr);
    if (!target)
        throw CPackError(full + " is a link to nothing");
    std::string real = target;
    free(target);
    // A link to a place inside the root passes silently, even one leading sideways to another
    // folder of the tree.
    if (IsBelow(real, rules.root))
        return;
    if (!rules.followOutside)
        throw CPackError(full + " is a link to " + real + ", outside the application folder " + rules.root +
                         " (give --follow-outside-links to pack what it points to)");
    fprintf(stderr,
            "tessaly-pack: notice: %s is a link to %s, outside the application folder; packing what it "
            "points to\n",
            full.c_str(), real.c_str());
}

// Collects the entries below path. Links are followed (CheckLink); a link
// back up the tree would never end and is refused.
void CollectEntries(const std::string& path, const std::string& prefix, const CWalkRules& rules,
                    CFolderIds& ancestors, std::vector<CSourceEntry>& entries)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        throw CPackError("cannot read the folder " + path + ": " + strerror(errno));
    // Names are read in full before descending, so only one directory handle is open at a time;
    // readdir's order does not matter as SortedEntries sorts afterwards.
    std::vector<std::string> names;
    while (dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);

    for (const std::string& name : names) {
        std::string full = path + "/" + name;
        struct stat linkInfo;
        // lstat sees the link itself so it can be checked; stat then describes what it points to,
        // which is what gets packed.
        if (lstat(full.c_str(), &linkInfo) != 0)
            throw CPackError("cannot read " + full + ": " + strerror(errno));
        if (S_ISLNK(linkInfo.st_mode))
            CheckLink(full, rules);
        struct stat info;
        if (stat(full.c_str(), &info) != 0)
            throw CPackError("cannot read " + full + ": " + strerror(errno));
        CSourceEntry entry;
        entry.path = full;
        entry.mode = static_cast<int>(info.st_mode & 0777);
        entry.mtime = ClampedTime(info.st_mtime);
        if (S_ISDIR(info.st_mode)) {
            // ancestors holds the device and inode of every folder on the current path, the root
            // included. A folder matching one is reached through a link back up and would recurse
            // forever. A link to a folder elsewhere in the tree is packed again under its own
            // name.
            auto id = std::make_pair(info.st_dev, info.st_ino);
            if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                throw CPackError(full + " links back to a folder above it");
            entry.folder = true;
            entry.name = prefix + name + "/";
            entries.push_back(entry);
            ancestors.push_back(id);
            CollectEntries(full, entry.name, rules, ancestors, entries);
            ancestors.pop_back();
        } else if (S_ISREG(info.st_mode)) {
            entry.name = prefix + name;
            entry.size = static_cast<int64_t>(info.st_size);
            entries.push_back(entry);
        } else {
            // Sockets, FIFOs and devices, reached directly or through a link, end the walk.
            throw CPackError(full + " is neither a file nor a folder");
        }
    }
}

std::vector<CSourceEntry> SortedEntries(const std::string& folder, const std::string& prefix,
                                        bool followOutside)
{
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        throw CPackError("cannot read the folder " + folder + ": " + strerror(errno));
    CWalkRules rules;
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        throw CPackError("cannot read the folder " + folder + ": " + strerror(errno));
    rules.root = real;
    free(real);
    rules.followOutside = followOutside;
    // Seeding the root's identity catches a link that points back at the packed folder itself.
    CFolderIds ancestors = {std::make_pair(info.st_dev, info.st_ino)};
    std::vector<CSourceEntry> entries;
    CollectEntries(folder, prefix, rules, ancestors, entries);
    // Byte order puts every folder before what it holds.
    std::sort(entries.begin(), entries.end(),
              [](const CSourceEntry& a, const CSourceEntry& b) { return a.name < b.name; });
    return entries;
}

// The installer reads names of up to this many bytes; a longer one would
// have to be cut, and two cut names could become one file.
constexpr size_t kMaxEntryName = 1023;

void CheckNameLength(const std::string& name, const std::string& where)
{
    // The whole name, top folder included, is measured in bytes.
    if (name.size() > kMaxEntryName)
        throw CPackError(where + ": the name \"" + name + "\" is " + std::to_string(name.size()) +
                         " bytes long inside the package; the installer takes names of at most " +
                         std::to_string(kMaxEntryName) + " bytes");
}

class CMd5
{
  public:
    CMd5() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) != 1)
            throw CPackError("MD5 is not available");
    }
    void Update(const char* data, size_t length) { EVP_DigestUpdate(m_context.get(), data, length); }
    // Finalizes the context, so it is called once per CMd5; an MD5 gives 16 bytes, hence 32
    // lower-case hex characters.
    std::string HexDigest()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        static const char hex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += hex[digest[i] >> 4];
            text += hex[digest[i] & 0x0F];
        }
        return text;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
};

// True when name is relative and every part is a real name; a folder name
// may end with "/".
bool IsSafeEntryName(const std::string& name)
{
    // Backslashes are refused as well. For example "app/bin/" and "app/x" pass, while "app//x",
    // "./app" and "app/../x" fail on an empty, "." or ".." part.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    std::string::size_type start = 0;
    while (start < name.size()) {
        std::string::size_type slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        // A trailing "/" leaves start at the end, so the loop stops without seeing an empty last
        // part.
        start = slash + 1;
    }
    return true;
}

struct CArchiveReader {
    struct archive* handle = archive_read_new();
    ~CArchiveReader() { archive_read_free(handle); }
};

std::string Magic(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        throw CPackError("cannot read " + path + ": " + strerror(errno));
    char bytes[2] = {0, 0};
    size_t got = fread(bytes, 1, 2, file);
    fclose(file);
    // A file of under two bytes answers a shorter string, which matches neither signature and is
    // refused by ScanArchive.
    return std::string(bytes, got);
}

} // namespace

CPayloadSummary CPayloadWriter::WriteFolder(const std::string& folder, const std::string& topFolder,
                                            EArchiveFormat format, const std::string& output)
{
    // The installer replaces the archive's top folder with the package folder
    // name the user chose, so the application goes below one top folder.
    const std::string top = topFolder + "/";
    std::vector<CSourceEntry> entries = SortedEntries(folder, top, m_followOutsideLinks);
    CPayloadSummary summary;
    CArchiveOut archive;
    archive.Open(output, format);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        throw CPackError("cannot read the folder " + folder + ": " + strerror(errno));
    // The top folder is an entry of its own, counted and written first with the source folder's
    // mode and time.
    ++summary.itemCount;
    archive.AddFolder(top, info.st_mode & 07777, info.st_mtime);
    // Every name is checked before any file is added, so a too long name fails before any content
    // is packed.
    for (const CSourceEntry& entry : entries)
        CheckNameLength(entry.name, entry.path);
    for (const CSourceEntry& entry : entries) {
        ++summary.itemCount;
        if (entry.folder) {
            archive.AddFolder(entry.name, entry.mode, entry.mtime);
            continue;
        }
        // Digests and m_wanted use the path below the top folder: "myapp/conf/a.ini" is looked up
        // as "conf/a.ini".
        const std::string relative = entry.name.substr(top.size());
        std::unique_ptr<CMd5> md5;
        if (m_wanted.count(relative))
            md5.reset(new CMd5);
        // The sink hashes whatever AddFile passes to it, and only when this file is wanted.
        auto sink = [&md5](const char* data, size_t length) {
            if (md5)
                md5->Update(data, length);
        };
        summary.totalBytes +=
            archive.AddFile(entry.name, entry.path, entry.mode, entry.mtime, entry.size, sink);
        if (md5)
            summary.digests[relative] = md5->HexDigest();
    }
    archive.Close();
    return summary;
}

CPayloadSummary CPayloadWriter::ScanArchive(const std::string& path)
{
    std::string magic = Magic(path);
    CArchiveReader reader;
    if (!reader.handle)
        throw CPackError("out of memory");
    int rc;
    // The first two bytes choose the reader: the gzip signature enables tar and GNU tar over the
    // gzip filter, and "PK" the seekable ZIP reader. Anything else is refused.
    if (magic == "\x1f\x8b") {
        rc = archive_read_support_filter_gzip(reader.handle);
        if (rc == ARCHIVE_OK)
            rc = archive_read_support_format_tar(reader.handle);
        if (rc == ARCHIVE_OK)
            rc = archive_read_support_format_gnutar(reader.handle);
    } else if (magic == "PK") {
        rc = archive_read_support_format_zip_seekable(reader.handle);
    } else {
        throw CPackError(path + " is neither a tar.gz nor a ZIP archive");
    }
    if (rc != ARCHIVE_OK)
        throw CPackError("cannot set up the archive reader");
    rc = archive_read_open_filename(reader.handle, path.c_str(), 1 << 16);
    if (rc != ARCHIVE_OK)
        throw CPackError("cannot read " + path + ": " + archive_error_string(reader.handle));

    CPayloadSummary summary;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        struct archive_entry* entry = nullptr;
        rc = archive_read_next_header(reader.handle, &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // ARCHIVE_OK and ARCHIVE_WARN go on; only worse results, ARCHIVE_FAILED or ARCHIVE_FATAL,
        // stop the scan.
        if (rc < ARCHIVE_WARN)
            throw CPackError(path + " is damaged: " + archive_error_string(reader.handle));
        const char* rawName = archive_entry_pathname(entry);
        std::string name = rawName ? rawName : "";
        mode_t type = archive_entry_filetype(entry);
        bool link = archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
        if (link || (type != AE_IFREG && type != AE_IFDIR))
            throw CPackError(path + ": \"" + name +
                             "\" is a link or special file; a payload holds only files and folders");
        CheckNameLength(name, path);
        if (!IsSafeEntryName(name))
            throw CPackError(path + ": the name \"" + name +
                             "\" is not a plain relative path (no leading \"/\", \"./\" or \"..\" parts)");
        // Folders count as items but add no bytes.
        ++summary.itemCount;
        if (type == AE_IFDIR)
            continue;

        // Configuration files are named below the archive's top folder,
        // which the installer replaces with the package folder.
        std::string::size_type slash = name.find('/');
        std::string relative = slash == std::string::npos ? name : name.substr(slash + 1);
        // When the stripped path is not wanted, the full name is tried, so a payload without a top
        // folder still matches. For example "conf/a.ini" strips to "a.ini", which is not wanted,
        // and is then looked up as itself.
        if (!m_wanted.count(relative))
            relative = name;
        std::unique_ptr<CMd5> md5;
        if (m_wanted.count(relative))
            md5.reset(new CMd5);
        for (;;) {
            la_ssize_t got = archive_read_data(reader.handle, buffer.data(), buffer.size());
            if (got < 0)
                throw CPackError(path + ": cannot read \"" + name +
                                 "\": " + archive_error_string(reader.handle));
            if (got == 0)
                break;
            // totalBytes counts the unpacked bytes read, not the size stored in the archive.
            summary.totalBytes += got;
            if (md5)
                md5->Update(buffer.data(), static_cast<size_t>(got));
        }
        if (md5)
            summary.digests[relative] = md5->HexDigest();
    }
    return summary;
}

void CPayloadWriter::WriteLocale(const std::string& translations, const std::string& output)
{
    std::vector<CSourceEntry> entries;
    if (!translations.empty()) {
        // Translations never follow links leading out of their folder, whatever FollowOutsideLinks
        // says.
        entries = SortedEntries(translations, "locale-files/", false);
        for (const CSourceEntry& entry : entries) {
            // Only language folders belong at the top.
            bool topLevel = entry.name.find('/', strlen("locale-files/")) >= entry.name.size() - 1;
            if (topLevel && !entry.folder)
                throw CPackError("translations: " + entry.path + " is not a language folder");
        }
    }
    CArchiveOut archive;
    archive.Open(output, EArchiveFormat::TAR_GZ);
    // The root folder has a fixed mode 0755 and time 0, so an empty translations value still
    // yields an archive holding only this folder.
    archive.AddFolder("locale-files/", 0755, 0);
    for (const CSourceEntry& entry : entries) {
        if (entry.folder)
            archive.AddFolder(entry.name, entry.mode, entry.mtime);
        else
            archive.AddFile(entry.name, entry.path, entry.mode, entry.mtime, entry.size, nullptr);
    }
    archive.Close();
}

} // namespace pack
