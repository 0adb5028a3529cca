// Task 0: the package sent file by file to the FTP/SFTP server through the
// upload pool, then the permissions the package asks for.
//
// The pool walks the archive twice: once for its queue (entry headers only)
// and once for the upload. The first walk is also where the package is
// checked: an entry that is a link or a device, or a name that would leave
// the package folder, stops the task before anything is sent.
#include "core/Installer.h"
#include "core/InstallerCurlProgress.h"
#include "core/WorkFolderName.h"
#include "engine/cleanup/RemoteRollback.h"
#include "engine/package/CreatedModes.h"
#include "engine/package/PackageCheck.h"
#include "engine/package/PackagePermissions.h"
#include "engine/workers/TaskAdapters.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "package/Archive.h"
#include "package/PackageFile.h"
#include "package/TGZArchive.h"
#include "package/ZipArchive.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/ChangedTarget.h"
#include "state/Target.h"
#include "transfer/CurlManager.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/InstallerListener.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <wx/intl.h>

namespace
{

// The reader as the pool's queue walk sees it: the walk ends at the first
// entry that is neither a file nor a folder, and that entry is kept for the
// error message.
class CEntryKindGuard : public CArchiveBase
{
  public:
    explicit CEntryKindGuard(CArchiveBase& inner) : m_inner(inner) {}

    bool SkipItem(const CArchiveEntryInfo& entry) override { return m_inner.SkipItem(entry); }
    bool Open(const std::string& path, int32_t start, int32_t length) override
    {
        return m_inner.Open(path, start, length);
    }
    bool Close() override { return m_inner.Close(); }
    bool NextItem(CArchiveEntryInfo& entry) override
    {
        if (!m_inner.NextItem(entry))
            return false;
        if (entry.kind != ARCHIVE_ENTRY_OTHER)
            return true;
        m_refused = std::string(entry.name, strnlen(entry.name, sizeof(entry.name)));
        return false;
    }
    CArchiveItemBase* GetCurrentItem() override { return m_inner.GetCurrentItem(); }
    bool HadError() const override { return m_inner.HadError() || !m_refused.empty(); }

    const std::string& Refused() const { return m_refused; }

  private:
    CArchiveBase& m_inner;
    std::string m_refused;
};

int ConnectionCount(const CInstaller& installer)
{
    return installer.IsParallelUpload() ? installer.GetUploadConnections() : 1;
}

bool OpenPackageArchive(CTaskContext& context, CArchiveBase& archive)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageFile& package = installer.GetPackageFile();
    if (archive.Open(package.GetPath(), package.GetPayloadStart(), package.GetPayloadLength()))
        return true;
    const wxString message =
        wxString::Format(wxGetTranslation("Unable to open package.\nFile: %s\nPosition: "
                                          "%i\nSize: %i"),
                         FromAnsi(package.GetPath()), package.GetPayloadStart(), package.GetPayloadLength());
    installer.Log("Error uploading package : " + message + "\n");
    context.ReportError(STEP_UPLOAD_PACKAGE, message, false, false, -1);
    return false;
}

void CheckChangedRemoteTarget(CTaskContext& context, const CTarget& target)
{
    CInstaller& installer = context.GetInstaller();
    CPromptedChangedTargetQuestion question(context.GetPrompt(), ProductCaption(installer));
    CheckChangedTarget(installer.GetTransactionManager(), TRANSACTION_REMOTE, target, question,
                       [&](const std::vector<CTransaction>& previous) {
                           return RunRemoteRollback(context, previous, nullptr).ok;
                       });
}

// The queue walk's verdict on the package, reported when it is not sound.
bool QueueIsSound(CTaskContext& context, const CEntryKindGuard& guard, bool built)
{
    if (!built)
        return false; // the pool has reported why
    CInstaller& installer = context.GetInstaller();
    if (!guard.Refused().empty()) {
        const wxString name = FromAnsi(guard.Refused());
        installer.Log("Refusing package entry that is neither a file nor a folder: " + name + "\n");
        context.ReportError(
            STEP_UPLOAD_PACKAGE,
            wxString::Format(wxGetTranslation("The package holds an entry that is neither a file "
                                              "nor a folder (a link or a device):\n%s"),
                             name),
            false, false, -1);
        return false;
    }
    if (guard.HadError()) {
        installer.Log("Error reading the package archive: the archive is damaged\n");
        context.ReportError(STEP_UPLOAD_PACKAGE, wxGetTranslation("The package archive could not be read."),
                            false, false, -1);
        return false;
    }
    return true;
}

std::vector<CUploadWorkItem> WithAskedPermissions(const CInstaller& installer,
                                                  const std::vector<CUploadWorkItem>& items);

// What the upload created, with the modes it asked for.
void NoteCreatedItems(CFTPThreadPool& pool, CCreatedModes& created)
{
    for (const CUploadWorkItem& item : pool.GetItems()) {
        // A folder the run made holds nothing from before: whatever lies in
        // it was created, never overwritten.
        const bool made = pool.FolderWasMade(item.IsFolder() ? item.path : item.ParentFolder());
        if (made)
            created.NoteCreated(item.path, pool.CreationModeOf(item.path));
    }
}

// The pool run; items receives the queue for the permission step, created
// what the run created.
bool UploadFiles(CTaskContext& context, CArchiveBase& archive, CInstallerCurlProgress& stepProgress,
                 std::vector<CUploadWorkItem>& items, CCreatedModes& created)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    const CTarget target(installer);
    CheckChangedRemoteTarget(context, target);

    if (!OpenPackageArchive(context, archive))
        return false;
    CFTPThreadPool pool(descriptor.UseServerPermissions(), descriptor.GetSecondPermissionFlag(),
                        installer.GetServerCapabilities(), &stepProgress, installer.GetListener(),
                        &installer.GetTransactionManager(), installer.GetPackageFolderName());
    CEntryKindGuard guard(archive);
    const bool built = pool.BuildQueue(target, &guard);
    archive.Close();
    if (!QueueIsSound(context, guard, built))
        return false;
    pool.SetItems(WithAskedPermissions(installer, pool.GetItems()));
    items = pool.GetItems();

    if (installer.GetStep(STEP_UPLOAD_SKIPPED))
        return true;
    if (!context.ShouldContinue())
        return false;

    if (!OpenPackageArchive(context, archive))
        return false;
    stepProgress.overallTotal = static_cast<int32_t>(pool.GetTotalBytes());
    stepProgress.current = 0;
    stepProgress.doneBefore = 0;
    stepProgress.extraBase = 0;
    installer.SetPackageTotals(pool.GetFileCount(), pool.GetTotalBytes());

    const bool deleteBeforeUpload =
        installer.GetServerCapabilities().uploadsMayOverwrite ? false : installer.IsTargetFolderNotEmpty();
    // Over SFTP the upload creates each item with the mode the permission
    // step would give it, which spares the step's command where the
    // server's umask lets the mode through.
    pool.CreateWithFinalModes(installer.GetServerCapabilities().permissionsCanBeSet);
    // Files of the site's owner that the package replaces wait in the work
    // folder's private folder until the installation is finished or undone.
    pool.Replaced().SetPrivateFolder(installer.GetKeptFolderPath(), DrawHelperKey().substr(0, 16));
    context.SetUploadPool(&pool);
    const bool uploaded = pool.RunUpload(ConnectionCount(installer), target, deleteBeforeUpload, &archive);
    context.SetUploadPool(nullptr);
    archive.Close();
    NoteCreatedItems(pool, created);
    return uploaded;
}

// The modes the descriptor's permission list names replace the archive's,
// and such items are set even where the server's own modes are used.
std::vector<CUploadWorkItem> WithAskedPermissions(const CInstaller& installer,
                                                  const std::vector<CUploadWorkItem>& items)
{
    const CPackagePermissions asked(installer.GetDescriptor());
    if (asked.Empty())
        return items;
    const wxString prefix =
        installer.GetPackageFolderName().empty() ? wxString() : installer.GetPackageFolderName() + "/";
    std::vector<CUploadWorkItem> result = items;
    for (CUploadWorkItem& item : result) {
        if (!item.path.StartsWith(prefix))
            continue;
        const std::string mode = asked.Find(ToAnsi(item.path.substr(prefix.length())));
        if (mode.empty())
            continue;
        item.permission = FromAnsi(mode);
        item.custom = true;
    }
    return result;
}

// Marks the items that the server gave their wanted mode when the upload
// created them, as one listing of a folder it filled shows.
void MarkModesAlreadySet(CInstaller& installer, const CFTPThreadPool& pool, CCreatedModes& created,
                         std::vector<CUploadWorkItem>& items)
{
    if (created.Empty())
        return;
    CCurlManager session(true);
    if (!created.Learn(session, CCurlManager::GetFolderUrl(true), items)) {
        installer.Log("Modes of new items unknown: every item gets its permission\n");
        return;
    }
    // The package folder always gets its permission, as before: it may
    // date from the account test, and it is one command.
    const wxString root = installer.GetPackageFolderName() + "/";
    int already = 0;
    for (CUploadWorkItem& item : items) {
        wxString permission;
        if (item.path != root && pool.PermissionToSet(item, POOL_PERMISSIONS, permission) &&
            created.AlreadyHas(item, permission)) {
            item.modeAlreadySet = true;
            ++already;
        }
    }
    installer.Log("Modes of new items: " + created.Describe() +
                  wxString::Format("; %i items already have their permissions\n", already));
}

bool SetPackagePermissions(CTaskContext& context, const std::vector<CUploadWorkItem>& items,
                           CChmodCallback* chmodCallback, CCreatedModes& created)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    installer.Log("Setting package permissions\n");
    if (chmodCallback)
        chmodCallback->OnStepStart(STEP_PERMISSIONS);
    else if (installer.GetListener())
        installer.GetListener()->OnStepStart(STEP_PERMISSIONS);
    if (items.empty())
        return true;
    CFTPThreadPool pool(descriptor.UseServerPermissions(), descriptor.GetSecondPermissionFlag(),
                        installer.GetServerCapabilities(), nullptr, installer.GetListener(),
                        &installer.GetTransactionManager(), installer.GetPackageFolderName());
    pool.SetChmodSink(chmodCallback);
    std::vector<CUploadWorkItem> jobs = WithAskedPermissions(installer, items);
    MarkModesAlreadySet(installer, pool, created, jobs);
    context.SetUploadPool(&pool);
    const bool set = pool.RunJob(ConnectionCount(installer), jobs, POOL_PERMISSIONS);
    context.SetUploadPool(nullptr);
    return set;
}

} // namespace

bool UploadPackage(CTaskContext& context, CInstallerCurlProgress& stepProgress, CChmodCallback* chmodCallback)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    installer.Log("Upload Package\n");
    installer.Log(wxString::Format("upload_as_archive: %i\n", descriptor.IsUploadAsArchive() ? 1 : 0));
    const int32_t files = descriptor.GetItemCount();
    const int32_t bytes = descriptor.GetTotalBytes();
    const int average = files != 0 && bytes != 0 ? bytes / files : 0;
    if (average > 20480)
        installer.Log(wxString::Format("Average size: %i: large.\n", average));
    else
        installer.Log(wxString::Format("Average size: %i: small.\n", average));
    if (!CheckPackagePayload(context, STEP_UPLOAD_PACKAGE))
        return false;

    std::unique_ptr<CArchiveBase> archive;
    if (installer.GetPayloadKind() == 2) {
        installer.Log("Upload Package :: Zip Compression - will upload uncompressed\n");
        archive = std::make_unique<CZipArchive>();
    } else if (installer.GetPayloadKind() == 1) {
        installer.Log("Upload Package :: GZip Compression\n");
        archive = std::make_unique<CTGZArchive>();
    }
    std::vector<CUploadWorkItem> items;
    CCreatedModes created(GetAccountRecord().protocol != PROTOCOL_FTP);
    if (archive && !UploadFiles(context, *archive, stepProgress, items, created))
        return false;
    if (!installer.GetServerCapabilities().permissionsCanBeSet)
        return true;
    return SetPackagePermissions(context, items, chmodCallback, created);
}
