// Task 1: the package archive written into the local installation folder.
//
// The archive is read once, front to back, straight out of the installation
// executable. Every folder created and every file written is recorded as a
// local transaction, so that a second run skips what is done and the undo
// can remove it. Names from the archive are checked before anything is
// written for them: a name that would leave the destination, or an entry
// that is neither a file nor a folder, ends the task with an error.
//
// The archive's checksums are only known to match once its last byte is
// read, so each file is written under a staging name in the work folder's
// private folder and takes its place through the replace protocol
// (state/ReplaceProtocol.h) after the whole archive checked out. A file in
// a folder this run made has nothing to replace and is written in place (a
// fresh installation renames nothing). A damaged package leaves the files
// that were there before untouched: what this run wrote goes, and the undo
// removes the folders it made.
#include "core/Installer.h"
#include "core/WorkFolderName.h"
#include "engine/package/PackageCheck.h"
#include "engine/package/PackagePermissions.h"
#include "engine/workers/TaskAdapters.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "package/Archive.h"
#include "package/PackageFile.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "platform/FileMoves.h"
#include "state/ChangedTarget.h"
#include "state/ReplaceProtocol.h"
#include "state/Rollback.h"
#include "state/Target.h"
#include "state/TransactionManager.h"
#include "transfer/InstallerListener.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>
#include <wx/intl.h>

namespace
{

// Large enough that a typical PHP file is one read and one write.
const int kCopyBufferBytes = 256 * 1024;

wxString SystemErrorText(int error)
{
    return FromAnsi(strerror(error));
}

std::string EntryText(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// The entry's path below the destination: the archive's top folder becomes
// the package folder (or goes, when that is empty); a name without a folder
// stays. Windows packers may separate with backslashes. False when the name
// or the result could lead outside the destination. An empty result is the
// destination itself.
bool MapEntryName(std::string name, const std::string& packageFolder, std::string& relative)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    if (!IsSafeRelativePath(name))
        return false;
    const size_t slash = name.find('/');
    if (slash == std::string::npos) {
        relative = name;
        return true;
    }
    const std::string rest = name.substr(slash + 1);
    if (packageFolder.empty()) {
        relative = rest;
        return rest.empty() || IsSafeRelativePath(rest);
    }
    relative = packageFolder + "/" + rest;
    return IsSafeRelativePath(relative);
}

class CLocalPackageWriter
{
  public:
    CLocalPackageWriter(CTaskContext& context, CArchiveBase& archive)
        : m_context(context), m_installer(context.GetInstaller()), m_archive(archive),
          m_transactions(m_installer.GetTransactionManager()), m_target(m_installer),
          m_permissions(m_installer.GetDescriptor())
    {
    }

    bool Run();

  private:
    void CheckChangedTarget();
    bool OpenArchive();
    bool CountEntries();
    bool WriteEntries();
    bool CheckEntry(const CArchiveEntryInfo& entry, std::string& relative);
    bool MakeFoldersOf(const std::string& relative);
    bool MakeOneFolder(const std::string& relative);
    bool WriteFileEntry(const CArchiveEntryInfo& entry, const std::string& relative);
    bool WriteData(const CArchiveEntryInfo& entry, const std::string& relative, const std::string& target);
    bool ResumeReplacement(const CArchiveEntryInfo& entry, const std::string& relative,
                           const CTransaction& earlier, size_t id);
    bool NewReplacement(const CArchiveEntryInfo& entry, const std::string& relative, const std::string& path);
    bool MakePrivateFolder();
    bool RecordIsSafe();
    bool MoveIntoPlace();
    bool PlacePending(size_t index);
    void DiscardPending();
    void FailDamaged(const std::string& reason);
    bool CopyData(int fd, const CArchiveEntryInfo& entry, const wxString& name);
    bool SkipFileData(const CArchiveEntryInfo& entry, const wxString& name);
    void ApplyFolderModes();
    std::string PermissionOf(const CArchiveEntryInfo& entry, const std::string& relative) const;
    void Progress(int32_t fileDone, int32_t fileSize, const wxString& name);
    void Fail(const wxString& message);
    void FailWrite(int error);

    CTaskContext& m_context;
    CInstaller& m_installer;
    CArchiveBase& m_archive;
    CTransactionManager& m_transactions;
    CTarget m_target;
    std::string m_destination;
    std::string m_packageFolder;
    std::set<std::string> m_seenFolders;
    std::vector<std::pair<std::string, int>> m_folderModes;
    struct CPendingFile {
        size_t id; // its transaction
        std::string path;
        std::string staging; // empty: written in place
        std::string kept;
        // Its staging file was written by this run and nothing moved yet:
        // it may go when the run fails.
        bool fresh;
        // An earlier attempt kept the owner's file or found the place
        // empty: only step 4 is left.
        bool placeOnly;
    };
    // Folders this run created ("lib/"), below the destination.
    std::set<std::string> m_madeFolders;
    // Written, waiting for the archive's end.
    std::vector<CPendingFile> m_pending;
    // The private folder (absolute), made on first need.
    std::string m_privateFolder;
    bool m_privateFolderReady = false;
    std::string m_nameTag;
    size_t m_nameCount = 0;
    CPackagePermissions m_permissions;
    std::unique_ptr<char[]> m_buffer;
    int32_t m_fileCount = 0;
    int64_t m_totalBytes = 0;
    int64_t m_doneBytes = 0;
    int32_t m_fileNumber = 0;
};

bool CLocalPackageWriter::Run()
{
    CheckChangedTarget();

    wxString destination = m_installer.GetLocalFolder();
    destination.Replace("\\", "/");
    if (!destination.EndsWith("/"))
        destination += "/";
    m_destination = ToAnsi(destination);
    m_packageFolder = ToAnsi(m_installer.GetPackageFolderName());
    if (!m_packageFolder.empty() && !IsSafeRelativePath(m_packageFolder)) {
        Fail(wxString::Format(wxGetTranslation("The package folder name '%s' is not a folder name."),
                              m_installer.GetPackageFolderName()));
        return false;
    }

    // The chosen folder is the user's: created when missing, never recorded.
    const std::string base = m_destination.substr(0, m_destination.size() - 1);
    if (!base.empty() &&
        !MakeFolders(base[0] == '/' ? "" : ".", base[0] == '/' ? base.substr(1) : base, true)) {
        const int error = errno;
        const wxString message =
            wxGetTranslation("The following error occurred when creating a package folder:\n") +
            SystemErrorText(error) + "\n";
        m_installer.Log(message);
        Fail(message);
        return false;
    }

    const wxString privateFolder = m_installer.GetKeptFolderPath();
    if (!privateFolder.empty())
        m_privateFolder = m_destination + ToAnsi(privateFolder);

    if (!OpenArchive())
        return false;
    if (!CountEntries())
        return false;
    m_installer.SetPackageTotals(m_fileCount, m_totalBytes);
    m_buffer.reset(new char[kCopyBufferBytes]);
    bool written = WriteEntries();
    m_archive.Close();
    if (written)
        written = MoveIntoPlace();
    if (!written) {
        DiscardPending();
        return false;
    }
    ApplyFolderModes();
    return true;
}

void CLocalPackageWriter::CheckChangedTarget()
{
    CPromptedChangedTargetQuestion question(m_context.GetPrompt(), ProductCaption(m_installer));
    CTaskRollbackCheckpoint checkpoint(m_context);
    const int64_t byteTotal = m_installer.GetPackageTotalBytes();
    ::CheckChangedTarget(m_transactions, TRANSACTION_LOCAL, m_target, question,
                         [&](const std::vector<CTransaction>& previous) {
                             return RunLocalRollback(previous, checkpoint, nullptr, byteTotal);
                         });
}

// The caller may hand the reader over open; the walk starts from the
// package's first entry either way.
bool CLocalPackageWriter::OpenArchive()
{
    m_archive.Close();
    const CPackageFile& package = m_installer.GetPackageFile();
    if (m_archive.Open(package.GetPath(), package.GetPayloadStart(), package.GetPayloadLength()))
        return true;
    m_installer.Log("Error in archive::OpenSection \n");
    Fail(wxGetTranslation("Unable to read the package archive."));
    return false;
}

// The totals the packager wrote serve the progress; only a package without
// them is walked once more to count, since every pass inflates the whole
// archive again.
bool CLocalPackageWriter::CountEntries()
{
    const CPackageDescriptor& descriptor = m_installer.GetDescriptor();
    if (descriptor.GetItemCount() > 0 && descriptor.GetTotalBytes() > 0) {
        m_fileCount = descriptor.GetItemCount();
        m_totalBytes = descriptor.GetTotalBytes();
        return true;
    }
    CArchiveEntryInfo entry;
    while (m_archive.NextItem(entry)) {
        ++m_fileCount;
        m_totalBytes += entry.size;
        if (!m_archive.SkipItem(entry))
            break;
    }
    m_archive.Close();
    return OpenArchive();
}

bool CLocalPackageWriter::WriteEntries()
{
    CArchiveEntryInfo entry;
    while (m_archive.NextItem(entry)) {
        // Numbered as the item count counts them, folders included, so the
        // last report reads count/count.
        ++m_fileNumber;
        std::string relative;
        if (!CheckEntry(entry, relative))
            return false;
        if (relative.empty()) {
            m_archive.SkipItem(entry);
            continue;
        }
        if (!MakeFoldersOf(relative))
            return false;
        if (entry.kind == ARCHIVE_ENTRY_FOLDER) {
            const int mode = ParsePermissionText(PermissionOf(entry, relative));
            if (mode >= 0)
                m_folderModes.emplace_back(m_destination + relative, mode);
            m_archive.SkipItem(entry);
            continue;
        }
        if (!WriteFileEntry(entry, relative))
            return false;
    }
    if (m_archive.HadError()) {
        m_installer.Log("Error reading the package archive: the archive is damaged\n");
        FailDamaged("its data does not match its checksums");
        return false;
    }
    return true;
}

// The whole archive checked out: every file takes its place.
bool CLocalPackageWriter::MoveIntoPlace()
{
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (!PlacePending(i)) {
            // The failed one and those before it are settled; the rest wait
            // for DiscardPending.
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(i + 1));
            return false;
        }
    }
    m_pending.clear();
    return true;
}

// Steps 3 and 4 of the replace protocol for one file.
bool CLocalPackageWriter::PlacePending(size_t index)
{
    const CPendingFile file = m_pending[index];
    if (file.staging.empty()) {
        m_transactions.MarkDone(file.id);
        return true;
    }
    int error = 0;
    bool kept = false;
    if (!file.placeOnly) {
        const int there = PathExists(file.path, error);
        if (there < 0) {
            m_installer.Log("Unable to look at " + FromAnsi(file.path) + "\n");
            FailWrite(error);
            return false;
        }
        if (there == 0) {
            m_transactions.MarkPlaceEmpty(file.id);
            if (!RecordIsSafe())
                return false;
        } else if (RenameNoReplace(file.path, file.kept, error)) {
            kept = true;
        } else {
            m_installer.Log("Unable to move " + FromAnsi(file.path) + " to " + FromAnsi(file.kept) + "\n");
            unlink(file.staging.c_str());
            FailWrite(error);
            return false;
        }
    }
    if (!RenameNoReplace(file.staging, file.path, error)) {
        m_installer.Log("Unable to move " + FromAnsi(file.staging) + " to " + FromAnsi(file.path) + "\n");
        int ignored = 0;
        // Back as it was; what cannot be turned back the record tells.
        if (kept && RenameNoReplace(file.kept, file.path, ignored))
            unlink(file.staging.c_str());
        FailWrite(error);
        return false;
    }
    m_transactions.MarkDone(file.id);
    return true;
}

bool CLocalPackageWriter::MakePrivateFolder()
{
    if (m_privateFolderReady)
        return true;
    if (m_privateFolder.empty()) {
        m_installer.Log("No work folder for replaced files\n");
        FailWrite(ENOENT);
        return false;
    }
    // The account test made the work folder; a writer run on its own makes
    // it here, on record like the test's.
    const std::string workFolder = m_privateFolder.substr(0, m_privateFolder.rfind('/'));
    if (mkdir(workFolder.c_str(), 0755) == 0)
        m_installer.AddCreatedFolder(m_installer.GetWorkFolderPath(false), true);
    if (mkdir(m_privateFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        m_installer.Log("Unable to make the folder for replaced files " + FromAnsi(m_privateFolder) + "\n");
        FailWrite(error);
        return false;
    }
    // Made by an earlier attempt, or now: never a link, and ours alone.
    struct stat info;
    if (lstat(m_privateFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        m_installer.Log("The folder for replaced files " + FromAnsi(m_privateFolder) +
                        " is not this user's\n");
        FailWrite(ENOTDIR);
        return false;
    }
    if ((info.st_mode & 077) != 0)
        chmod(m_privateFolder.c_str(), 0700);
    const std::string guard = m_privateFolder + "/" + kPrivateFolderGuardName;
    const int fd = open(guard.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = kPrivateFolderGuard;
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            m_installer.Log("Unable to write " + FromAnsi(guard) + "\n");
        close(fd);
    }
    m_privateFolderReady = true;
    return true;
}

bool CLocalPackageWriter::RecordIsSafe()
{
    if (m_transactions.RecordIsSafe())
        return true;
    m_installer.Log("The install journal cannot be written: the installation stops\n");
    Fail(wxGetTranslation("The installation's journal could not be written, so the installation could not be "
                          "undone after a crash: it stops here."));
    return false;
}

void CLocalPackageWriter::DiscardPending()
{
    for (const CPendingFile& file : m_pending) {
        if (file.staging.empty())
            unlink(file.path.c_str());
        else if (file.fresh)
            unlink(file.staging.c_str());
    }
    m_pending.clear();
}

bool CLocalPackageWriter::CheckEntry(const CArchiveEntryInfo& entry, std::string& relative)
{
    const std::string name = EntryText(entry.name, sizeof(entry.name));
    if (entry.kind == ARCHIVE_ENTRY_OTHER) {
        m_installer.Log("Refusing package entry that is neither a file nor a folder: " + FromAnsi(name) +
                        "\n");
        Fail(wxString::Format(wxGetTranslation("The package holds an entry that is neither a file nor a "
                                               "folder (a link or a device):\n%s"),
                              FromAnsi(name)));
        return false;
    }
    if (!MapEntryName(name, m_packageFolder, relative)) {
        m_installer.Log("Refusing package entry outside the package folder: " + FromAnsi(name) + "\n");
        Fail(wxString::Format(wxGetTranslation("The package holds a file whose name leads outside the "
                                               "package folder:\n%s"),
                              FromAnsi(name)));
        return false;
    }
    // A file entry named like a folder has nowhere to go.
    if (entry.kind == ARCHIVE_ENTRY_FILE && !relative.empty() && relative.back() == '/') {
        m_installer.Log("Refusing package file entry with a folder name: " + FromAnsi(name) + "\n");
        Fail(wxGetTranslation("The package archive could not be read."));
        return false;
    }
    if (entry.kind == ARCHIVE_ENTRY_FOLDER && !relative.empty() && relative.back() != '/')
        relative += "/";
    return true;
}

bool CLocalPackageWriter::MakeFoldersOf(const std::string& relative)
{
    size_t slash = relative.find('/');
    while (slash != std::string::npos) {
        const std::string folder = relative.substr(0, slash + 1);
        slash = relative.find('/', slash + 1);
        if (m_seenFolders.count(folder))
            continue;
        if (!m_context.ShouldContinue())
            return false;
        if (!MakeOneFolder(folder))
            return false;
        m_seenFolders.insert(folder);
    }
    return true;
}

bool CLocalPackageWriter::MakeOneFolder(const std::string& relative)
{
    const std::string path = m_destination + relative.substr(0, relative.size() - 1);
    int rc = mkdir(path.c_str(), 0755);
    if (rc == 0) {
        const size_t id =
            m_transactions.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FOLDER, path, m_target, 0);
        m_transactions.MarkDone(id);
        m_madeFolders.insert(relative);
        return true;
    }
    int error = errno;
    if (error == EEXIST) {
        // Only a real folder will do: a link would carry the files elsewhere.
        struct stat info;
        rc = lstat(path.c_str(), &info);
        if (rc == 0 && S_ISDIR(info.st_mode)) {
            // Made by an earlier attempt of this installation: whatever lies
            // in it is on record, so its files need no keeping aside.
            CTransaction earlier;
            size_t id = 0;
            if (m_transactions.Newest(TRANSACTION_LOCAL, FromAnsi(path), earlier, id) &&
                earlier.kind == TRANSACTION_FOLDER && earlier.done)
                m_madeFolders.insert(relative);
            return true;
        }
        error = rc == 0 ? ENOTDIR : errno;
    }
    const wxString message =
        wxGetTranslation("The following error occurred when creating a package folder:\n") +
        SystemErrorText(error) + "\n";
    m_installer.Log(message);
    m_installer.Log("Folder: " + FromAnsi(path) + "\n");
    Fail(message);
    return false;
}

bool CLocalPackageWriter::WriteFileEntry(const CArchiveEntryInfo& entry, const std::string& relative)
{
    const std::string path = m_destination + relative;
    const wxString name = FromAnsi(relative);
    CTransaction earlier;
    size_t id = 0;
    if (m_transactions.Newest(TRANSACTION_LOCAL, FromAnsi(path), earlier, id)) {
        if (earlier.done)
            return SkipFileData(entry, name);
        if (earlier.IsReplacement())
            return ResumeReplacement(entry, relative, earlier, id);
        // An earlier attempt found the place empty: the file there is this
        // installation's own.
        m_pending.push_back(CPendingFile{id, path, std::string(), std::string(), true, false});
        return WriteData(entry, relative, path);
    }
    const size_t folderEnd = relative.rfind('/');
    const bool inPlace =
        folderEnd != std::string::npos && m_madeFolders.count(relative.substr(0, folderEnd + 1)) != 0;
    if (!inPlace)
        return NewReplacement(entry, relative, path);
    id = m_transactions.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, path, m_target, entry.size);
    if (!RecordIsSafe())
        return false;
    m_pending.push_back(CPendingFile{id, path, std::string(), std::string(), true, false});
    return WriteData(entry, relative, path);
}

bool CLocalPackageWriter::NewReplacement(const CArchiveEntryInfo& entry, const std::string& relative,
                                         const std::string& path)
{
    if (!MakePrivateFolder())
        return false;
    if (m_nameTag.empty())
        m_nameTag = DrawHelperKey().substr(0, 16);
    ++m_nameCount;
    const std::string staging = m_privateFolder + "/" + ToAnsi(StagingName(m_nameTag, m_nameCount));
    const std::string kept = m_privateFolder + "/" + ToAnsi(KeptName(m_nameTag, m_nameCount));
    const size_t id = m_transactions.AddReplacement(TRANSACTION_LOCAL, path, m_target, entry.size,
                                                    FromAnsi(staging), FromAnsi(kept));
    if (!RecordIsSafe())
        return false;
    m_pending.push_back(CPendingFile{id, path, staging, kept, true, false});
    return WriteData(entry, relative, staging);
}

// A file an earlier attempt left on the way, by the state of its names.
bool CLocalPackageWriter::ResumeReplacement(const CArchiveEntryInfo& entry, const std::string& relative,
                                            const CTransaction& earlier, size_t id)
{
    const wxString name = FromAnsi(relative);
    const std::string path = ToAnsi(earlier.path);
    const std::string staging = ToAnsi(earlier.staging);
    const std::string kept = ToAnsi(earlier.keptAside);
    int error = 0;
    const int stagingExists = staging.empty() ? 0 : PathExists(staging, error);
    const int keptExists = PathExists(kept, error);
    if (stagingExists < 0 || keptExists < 0) {
        m_installer.Log("Unable to look at the replaced file of " + name + "\n");
        FailWrite(error);
        return false;
    }
    const EReplaceState state = ReplaceStateOf(stagingExists == 1, keptExists == 1, earlier.placeWasEmpty);
    switch (ContinueActionFor(state)) {
    case EReplaceAction::DONE:
        m_transactions.MarkDone(id);
        return SkipFileData(entry, name);
    case EReplaceAction::PLACE_STAGING:
        m_pending.push_back(CPendingFile{id, path, staging, kept, false, true});
        return SkipFileData(entry, name);
    default:
        break;
    }
    // A record of an older version names no staging file: afresh.
    if (staging.empty())
        return NewReplacement(entry, relative, path);
    if (!MakePrivateFolder())
        return false;
    m_pending.push_back(CPendingFile{id, path, staging, kept, true, false});
    return WriteData(entry, relative, staging);
}

bool CLocalPackageWriter::WriteData(const CArchiveEntryInfo& entry, const std::string& relative,
                                    const std::string& target)
{
    const wxString name = FromAnsi(relative);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(target.c_str(), flags, 0644);
    if (fd < 0) {
        FailWrite(errno);
        return false;
    }
    if (!CopyData(fd, entry, name)) {
        close(fd);
        return false;
    }
    const std::string permission = PermissionOf(entry, relative);
    const int mode = ParsePermissionText(permission);
    if (mode >= 0) {
        int rc = fchmod(fd, static_cast<mode_t>(mode));
        if (rc != 0)
            m_installer.Log("Unable to set the permission " + FromAnsi(permission) + " of " + name + ": " +
                            SystemErrorText(errno) + "\n");
    }
    int rc = close(fd);
    if (rc != 0) {
        FailWrite(errno);
        return false;
    }
    return true;
}

bool CLocalPackageWriter::CopyData(int fd, const CArchiveEntryInfo& entry, const wxString& name)
{
    CArchiveItemBase* item = m_archive.GetCurrentItem();
    int32_t done = 0;
    m_installer.currentName = name;
    // A file that fits the buffer is reported once, when written: every
    // report wakes the front end's thread, and most files are this small.
    if (entry.size == 0 || entry.size > kCopyBufferBytes)
        Progress(0, entry.size, name);
    while (done < entry.size) {
        if (!item) {
            m_installer.Log("Error reading the package archive at " + name + "\n");
            Fail(wxGetTranslation("The package archive could not be read."));
            return false;
        }
        const int got = item->Read(m_buffer.get(), kCopyBufferBytes);
        if (got <= 0) {
            m_installer.Log("Error reading the package archive at " + name + ": the entry ends early\n");
            FailDamaged("\"" + ToAnsi(name) + "\" does not match its checksum or ends early");
            return false;
        }
        const char* data = m_buffer.get();
        size_t left = static_cast<size_t>(got);
        while (left > 0) {
            const ssize_t written = write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                FailWrite(written < 0 ? errno : ENOSPC);
                return false;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        done += got;
        m_doneBytes += got;
        if (!m_context.ShouldContinue())
            return false;
        Progress(done, entry.size, name);
    }
    return true;
}

// Written by an earlier run: the data is read past so the walk stays in
// order, and counts as done.
bool CLocalPackageWriter::SkipFileData(const CArchiveEntryInfo& entry, const wxString& name)
{
    if (!m_archive.SkipItem(entry)) {
        m_installer.Log("Error reading the package archive at " + name + ": the entry ends early\n");
        Fail(wxGetTranslation("The package archive could not be read."));
        return false;
    }
    m_doneBytes += entry.size;
    m_installer.currentName = name;
    Progress(entry.size, entry.size, name);
    return m_context.ShouldContinue();
}

// The descriptor's list names paths below the package folder; what it does
// not name keeps the archive's mode.
std::string CLocalPackageWriter::PermissionOf(const CArchiveEntryInfo& entry,
                                              const std::string& relative) const
{
    if (!m_permissions.Empty()) {
        std::string below;
        if (m_packageFolder.empty())
            below = relative;
        else if (relative.compare(0, m_packageFolder.size() + 1, m_packageFolder + "/") == 0)
            below = relative.substr(m_packageFolder.size() + 1);
        const std::string asked = below.empty() ? std::string() : m_permissions.Find(below);
        if (!asked.empty())
            return asked;
    }
    return EntryText(entry.permissionText, sizeof(entry.permissionText));
}

// Folder modes go last, as tar does, so that a folder without write
// permission still receives its files first.
void CLocalPackageWriter::ApplyFolderModes()
{
    for (auto it = m_folderModes.rbegin(); it != m_folderModes.rend(); ++it) {
        int rc = chmod(it->first.c_str(), static_cast<mode_t>(it->second));
        if (rc != 0)
            m_installer.Log("Unable to set the permission of " + FromAnsi(it->first) + ": " +
                            SystemErrorText(errno) + "\n");
    }
}

void CLocalPackageWriter::Progress(int32_t fileDone, int32_t fileSize, const wxString& name)
{
    // The installer core is the step's progress sink; it forwards to the page.
    const int overall = static_cast<int>(m_doneBytes);
    m_installer.OnProgress(STEP_WRITE_PACKAGE, fileDone, overall, fileSize, static_cast<int>(m_totalBytes),
                           overall, name, m_fileNumber, m_fileCount);
}

void CLocalPackageWriter::Fail(const wxString& message)
{
    m_context.ReportError(STEP_WRITE_PACKAGE, message, false, false, -1);
}

void CLocalPackageWriter::FailDamaged(const std::string& reason)
{
    ReportDamagedPackage(m_context, STEP_WRITE_PACKAGE, reason);
}

void CLocalPackageWriter::FailWrite(int error)
{
    const wxString message =
        wxGetTranslation("The following error occurred while trying to write a package file to disk:\n") +
        SystemErrorText(error) + "\n";
    m_installer.Log(message);
    Fail(message);
}

} // namespace

bool WritePackage(CTaskContext& context, CArchiveBase& archive)
{
    CLocalPackageWriter writer(context, archive);
    return writer.Run();
}
