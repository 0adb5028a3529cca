/*
 * Turns the sections found by the trailer into files beside the program. The descriptor section is
 * inflated into a fixed-name file, the locale tar archive is unpacked into "locale-files/" while
 * the languages it holds are recorded, and the payload is classified by its first two bytes. Every
 * archive entry name passes the path rules before anything is created. File data is copied in 64
 * KiB blocks and must match the size declared for the entry.
 */
#include "package/PackageSections.h"

#include "package/Inflate.h"
#include "package/LocaleFiles.h"
#include "package/PackageFile.h"
#include "package/PathRules.h"
#include "package/TGZArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

const char kDescriptorFileName[] = "quarvel_installer_packager_unpack_tmp";
const char kLocaleRoot[] = "locale-files/";
constexpr size_t kCopyBlock = 64 * 1024;

// Loops because write may store fewer bytes than asked. A call interrupted by a signal is
// repeated. A result of zero counts as failure, so the loop cannot spin forever.
bool WriteAll(int fd, const char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t written = write(fd, data + done, length - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// The entry's data into a new file; false when the file cannot be made or
// written, or when the data ends before the entry's size.
bool UnpackFile(CArchiveItemBase* item, const std::string& path, int32_t size)
{
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_TRUNC makes an existing
    // file hold only the new data.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::vector<char> block(kCopyBlock);
    int64_t total = 0;
    bool ok = true;
    // With no current item nothing is read and total stays 0, so this succeeds only for a
    // zero-size entry.
    while (ok && item != nullptr) {
        int got = item->Read(block.data(), static_cast<int>(block.size()));
        if (got <= 0) {
            break;
        }
        ok = WriteAll(fd, block.data(), static_cast<size_t>(got));
        total += got;
    }
    // The result of close is checked because a delayed write error can first show up there.
    int rc = close(fd);
    return ok && rc == 0 && total == size;
}

// "locale-files/de/" names the language de.
void NoteLanguage(const std::string& name, CLocaleFiles& localeFiles)
{
    // Only a folder directly below the root counts. "locale-files/de/LC_MESSAGES/" has three
    // slashes and is skipped, and so is "locale-files/" itself, which has one.
    if (std::count(name.begin(), name.end(), '/') != 2) {
        return;
    }
    size_t first = name.find('/');
    // For "locale-files/de/": first is 12, so the substring starts at 13 and has length 16 - 12 -
    // 2 = 2, giving "de". A language already known is not added twice.
    std::string language = name.substr(first + 1, name.size() - first - 2);
    const std::vector<std::string>& known = localeFiles.GetLanguages();
    if (!language.empty() && std::find(known.begin(), known.end(), language) == known.end()) {
        localeFiles.AddLanguage(language);
    }
}

} // namespace

std::string DescriptorFilePath(const std::string& programPath)
{
    return ProgramFolderOf(programPath) + "/" + kDescriptorFileName;
}

bool InflateDescriptorSection(CPackageFile& package, const std::string& descriptorPath)
{
    // Failing to open the executable also clears the payload range, so DetectPayloadKind then
    // answers PAYLOAD_NONE.
    FILE* executable = fopen(package.GetPath().c_str(), "rb");
    if (executable == nullptr) {
        package.ClearPayload();
        return false;
    }
    CCompressorFileWriter writer(descriptorPath);
    if (!writer.IsOpen()) {
        fclose(executable);
        return false;
    }
    CCompressorFileSectionFeeder feeder(executable, package.GetDescriptorStart(),
                                        package.GetDescriptorLength());
    bool whole = false;
    // whole is set only when the stream is read to its end. Whatever was inflated before a break
    // is still written.
    CZlibManager::Inflate(feeder, writer, &whole);
    fclose(executable);
    bool written = writer.Close();
    // An empty section is a package without a descriptor, not a damaged one.
    return written && (whole || package.GetDescriptorLength() == 0);
}

bool UnpackLocaleSection(const CPackageFile& package, const std::string& programFolder,
                         CLocaleFiles& localeFiles)
{
    // An empty folder is taken as ".". Trailing slashes are stripped so the joins below produce a
    // single "/".
    std::string base = programFolder.empty() ? std::string(".") : programFolder;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    CTGZArchive archive;
    if (!archive.Open(package.GetPath(), package.GetLocaleStart(), package.GetLocaleLength())) {
        return false;
    }
    MakeFolder(base + "/" + kLocaleRoot);
    localeFiles.SetLocaleFolder(base + "/" + kLocaleRoot);

    CArchiveEntryInfo entry;
    while (archive.NextItem(entry)) {
        std::string name = entry.name;
        bool folder = !name.empty() && name.back() == '/';
        // sizeof includes the terminating NUL, hence the - 1. The prefix test alone would accept
        // "locale-files/../x", so the component check is also needed.
        bool inside = name.compare(0, sizeof(kLocaleRoot) - 1, kLocaleRoot) == 0 && IsSafeRelativePath(name);
        bool plain = folder ? entry.kind == ARCHIVE_ENTRY_FOLDER : entry.kind == ARCHIVE_ENTRY_FILE;
        if (!inside || !plain) {
            return false;
        }
        if (folder) {
            // The results of MakeFolders are not checked. A folder that could not be made shows up
            // when the file inside it fails to open.
            MakeFolders(base, name, true);
            NoteLanguage(name, localeFiles);
            continue;
        }
        MakeFolders(base, name, false);
        if (!UnpackFile(archive.GetCurrentItem(), base + "/" + name, entry.size)) {
            return false;
        }
    }
    // A false return from NextItem means either the end of the archive or an error, and only the
    // error flag tells the two apart.
    return !archive.HadError();
}

EPayloadKind DetectPayloadKind(const CPackageFile& package)
{
    // Two bytes are needed to read the magic. A cleared payload has length 0 and stops here.
    if (package.GetPayloadLength() < 2) {
        return PAYLOAD_NONE;
    }
    FILE* file = fopen(package.GetPath().c_str(), "rb");
    if (file == nullptr) {
        return PAYLOAD_NONE;
    }
    unsigned char magic[2] = {0, 0};
    int rc = fseeko(file, package.GetPayloadStart(), SEEK_SET);
    size_t got = rc == 0 ? fread(magic, 1, sizeof(magic), file) : 0;
    fclose(file);
    if (got != sizeof(magic)) {
        return PAYLOAD_NONE;
    }
    // 1F 8B is the gzip header, and "PK" starts a ZIP local file header.
    if (magic[0] == 0x1F && magic[1] == 0x8B) {
        return PAYLOAD_TGZ;
    }
    if (magic[0] == 'P' && magic[1] == 'K') {
        return PAYLOAD_ZIP;
    }
    return PAYLOAD_NONE;
}
