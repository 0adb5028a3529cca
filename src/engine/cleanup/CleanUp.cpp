// Task 5 (tidy) and task 3 (undo), and the two clean-up steps they share.
//
// PHP may have made files on the server that the FTP account cannot remove
// (PHP running as another user): the configuration script deletes those on
// request before the helper folders are removed over FTP, and on undo it
// empties the loader folder before that folder is removed.
#include "engine/cleanup/CleanUp.h"

#include "core/Installer.h"
#include "engine/cleanup/RemoteRollback.h"
#include "engine/cleanup/WorkFolderTree.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/webserver/PhpWritableFolder.h"
#include "engine/workers/TaskAdapters.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "state/Rollback.h"
#include "state/Target.h"
#include "state/TargetAccount.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"

#include <cerrno>
#include <unistd.h>
#include <vector>
#include <wx/intl.h>

namespace
{

const char kLoaderFolderName[] = "quarvel";

wxString LocalPathOf(const CInstaller& installer, const wxString& path)
{
    wxString folder = installer.GetLocalFolder();
    folder.Replace("\\", "/");
    if (!folder.EndsWith("/"))
        folder += "/";
    return folder + path;
}

// The configuration script writes "loader-test.php" beside itself on its
// first command; once the script was placed, that file is PHP's to delete.
std::vector<std::string> ScriptPathsToDelete(CInstaller& installer)
{
    std::vector<std::string> paths = installer.GetScriptPaths();
    const wxString script = installer.GetWorkFolderPath(false) + "/" + installer.GetConfigTestFileName();
    for (const CCreatedItem& item : installer.GetCreatedFiles()) {
        if (item.path != script)
            continue;
        const std::string loaderTest = ToAnsi(installer.GetWorkFolderName()) + "/loader-test.php";
        bool listed = false;
        for (const std::string& path : paths)
            listed = listed || path == loaderTest;
        if (!listed)
            paths.push_back(loaderTest);
        break;
    }
    return paths;
}

bool IsLoaderFolder(const wxString& path)
{
    wxString trimmed = path;
    if (trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    return trimmed == kLoaderFolderName || trimmed.EndsWith(wxString("/") + kLoaderFolderName);
}

// The package folder holds the application once the package went there; the
// tidy leaves it even when the account test created it.
bool HoldsPackage(CInstaller& installer, const CCreatedItem& item)
{
    if (installer.GetPackageFolderName().empty())
        return false;
    wxString path = item.path;
    if (path.EndsWith("/"))
        path.RemoveLast();
    if (path != installer.GetPackageFolderName())
        return false;
    const int type = installer.IsRemote() ? TRANSACTION_REMOTE : TRANSACTION_LOCAL;
    return installer.GetStep(STEP_PACKAGE_UPLOADED) ||
           !installer.GetTransactionManager().CollectByType(type).empty();
}

bool IsWorkFolder(CInstaller& installer, const CCreatedItem& item)
{
    wxString path = item.path;
    if (path.EndsWith("/"))
        path.RemoveLast();
    return !path.empty() && path == installer.GetWorkFolderPath(false);
}

bool ReplacedAnything(CInstaller& installer)
{
    const int type = installer.IsRemote() ? TRANSACTION_REMOTE : TRANSACTION_LOCAL;
    for (const CTransaction& transaction : installer.GetTransactionManager().CollectByType(type)) {
        if (transaction.IsReplacement())
            return true;
    }
    return false;
}

// Drops the records of everything below folder: the script removed it.
void ForgetItemsBelow(std::vector<CCreatedItem>& records, const wxString& folder)
{
    wxString prefix = folder;
    if (!prefix.EndsWith("/"))
        prefix += "/";
    std::vector<CCreatedItem> kept;
    for (const CCreatedItem& item : records) {
        if (!item.path.StartsWith(prefix))
            kept.push_back(item);
    }
    records = kept;
}

// Files PHP unpacked into the loader folder may not be removable over FTP.
void EmptyLoaderFolder(CTaskContext& context)
{
    CInstaller& installer = context.GetInstaller();
    wxString loaderFolder;
    for (const CCreatedItem& item : installer.GetCreatedFolders()) {
        if (IsLoaderFolder(item.path))
            loaderFolder = item.path;
    }
    if (loaderFolder.empty() || !installer.UsesWebServer())
        return;
    const CTarget target(installer);
    const CPhpWritableFolder open(installer, loaderFolder);
    CCurlManager session;
    wxString reply;
    const int rc = SendHelperRequest(installer, session, EmptyLoadersDirUrl(target), reply);
    if (rc != 0) {
        installer.Log("Unable to empty the loader folder: " + session.GetLastErrorText() + "\n");
        return;
    }
    installer.Log("Emptying the loader folder... response: " + reply + "\n");
    if (!reply.StartsWith("LOADER FOLDER EMPTIED"))
        return;
    ForgetItemsBelow(installer.GetCreatedFiles(), loaderFolder);
    ForgetItemsBelow(installer.GetCreatedFolders(), loaderFolder);
}

bool RemoveRemoteItem(CInstaller& installer, CCurlManager& session, const CCreatedItem& item)
{
    installer.Log("Deleting " + item.path + "\n");
    const wxString folderUrl = CCurlManager::GetFolderUrl(true, AccountOf(item.target));
    int rc;
    if (item.folder)
        rc = session.RemoveDirectory(folderUrl, item.path, true);
    else
        rc = session.DeleteFile(folderUrl, item.path, true);
    if (rc == 0)
        return true;
    const long response = session.GetLastResponse();
    installer.Log(
        wxString::Format("Error deleting %s, FTP response %i\n", item.path, static_cast<int>(response)));
    // Recorded before it was written, and never written: the folder's
    // listing tells (over FTP a 550 may also be a refusal).
    const bool missing = GetAccountRecord().protocol == PROTOCOL_FTP ? response == 550 : response == 2;
    return missing && RemoteEntryIsGone(session, folderUrl, item.path);
}

bool RemoveLocalItem(CInstaller& installer, const CCreatedItem& item)
{
    installer.Log("Deleting : " + item.path + "\n");
    const std::string path = ToAnsi(LocalPathOf(installer, item.path));
    const int rc = item.folder ? rmdir(path.c_str()) : unlink(path.c_str());
    // Gone already is as good as removed.
    return rc == 0 || errno == ENOENT;
}

// Walks one list from the newest record back; returns false when a removal
// failed. What was removed leaves the list.
bool DeleteRecords(CTaskContext& context, CCurlManager& session, std::vector<CCreatedItem>& records, bool all)
{
    CInstaller& installer = context.GetInstaller();
    const std::vector<CCreatedItem> copy = records;
    std::vector<bool> removed(copy.size(), false);
    bool ok = true;
    for (size_t i = copy.size(); i-- > 0;) {
        const CCreatedItem& item = copy[i];
        if (!item.temporary && !all)
            continue;
        if (!all && item.folder && HoldsPackage(installer, item))
            continue;
        // Once the package replaced a file, the work folder holds it until
        // the installation is finished or undone, and goes whole then.
        if (!all && item.folder && IsWorkFolder(installer, item) && ReplacedAnything(installer))
            continue;
        const bool gone = installer.IsRemote() ? RemoveRemoteItem(installer, session, item)
                                               : RemoveLocalItem(installer, item);
        removed[i] = gone;
        ok = ok && gone;
    }
    std::vector<CCreatedItem> remaining;
    for (size_t i = 0; i < copy.size(); ++i) {
        if (!removed[i])
            remaining.push_back(copy[i]);
    }
    records = remaining;
    return ok;
}

// The local rollback's progress as step-4 reports of the removal task.
class CRollbackProgressAdapter : public CRollbackProgress
{
  public:
    CRollbackProgressAdapter(CRollbackCallback& callback, CInstaller& installer)
        : m_callback(callback), m_installer(installer)
    {
    }
    void OnStepStart(int step) override { m_callback.OnStepStart(step); }
    void OnProgress(int step, int64_t amountLeft, int64_t byteTotal, const wxString& name, int position,
                    int count) override
    {
        const int left = static_cast<int>(amountLeft);
        const int total = static_cast<int>(byteTotal);
        m_callback.OnProgress(step, left, left, total, total, 0, name, position, count);
    }
    void OnCurrentItem(const wxString& name) override { m_installer.currentName = name; }

  private:
    CRollbackCallback& m_callback;
    CInstaller& m_installer;
};

} // namespace

bool DeleteScriptPaths(CTaskContext& context)
{
    CInstaller& installer = context.GetInstaller();
    std::vector<wxString> paths;
    for (const std::string& path : ScriptPathsToDelete(installer))
        paths.push_back(FromAnsi(path));
    if (paths.empty())
        return true;
    const CTarget target(installer);
    CCurlManager session;
    wxString reply;
    const int rc = SendHelperRequest(installer, session, DeleteFilesUrl(target, paths), reply);
    if (rc == 0) {
        installer.Log("Deleting files through the server script... response: " + reply + "\n");
        installer.GetScriptPaths().clear();
        return true;
    }
    // The application's own rules may keep the web server from the script
    // (an .htaccess that denies everything): the account removes them
    // instead, which works where it owns the folder they lie in.
    installer.Log("Unable to delete files through the server script: " + session.GetLastErrorText() + "\n");
    const wxString base =
        installer.GetPackageFolderName().empty() ? wxString() : installer.GetPackageFolderName() + "/";
    CCurlManager account(true);
    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    for (const wxString& path : paths) {
        const CCreatedItem item{target, base + path, true, false};
        // A file PHP never wrote is not there; whatever stays keeps its
        // folder from being removed, which is reported there.
        if (installer.IsRemote())
            account.DeleteFile(folderUrl, item.path, true);
        else
            RemoveLocalItem(installer, item);
    }
    installer.GetScriptPaths().clear();
    return true;
}

bool DeleteCreatedItems(CTaskContext& context, CCurlManager& session, bool all)
{
    CInstaller& installer = context.GetInstaller();
    installer.Log("Deleting FTP Created Files\n");
    const bool files = DeleteRecords(context, session, installer.GetCreatedFiles(), all);
    const bool folders = DeleteRecords(context, session, installer.GetCreatedFolders(), all);
    return files && folders;
}

bool Tidy(CTaskContext& context)
{
    CInstaller& installer = context.GetInstaller();
    installer.Log("Starting tidy\n");
    DeleteScriptPaths(context);
    CCurlManager session(true);
    if (DeleteCreatedItems(context, session, false))
        return true;
    const wxString message =
        wxString::Format(
            wxGetTranslation("It was not possible to delete some temporary files or folders\nin the "
                             "server's working folder '%s'.\n\n"),
            installer.GetWorkFolderPath(false)) +
        wxGetTranslation("You may need to delete these items manually.\n");
    installer.Log("Can't delete temp files.");
    context.ReportError(STEP_TIDY, message, false, false, -1);
    return false;
}

bool DeleteCreatedFiles(CTaskContext& context, CRollbackCallback& rollbackCallback)
{
    CInstaller& installer = context.GetInstaller();
    if (installer.GetWorkFolderPath(false).empty())
        return true;
    CCurlManager session(true);
    if (!installer.GetListener()) {
        const bool scripts = DeleteScriptPaths(context);
        EmptyLoaderFolder(context);
        const bool items = DeleteCreatedItems(context, session, true);
        return scripts && items;
    }
    if (installer.IsRemote()) {
        rollbackCallback.OnStepStart(STEP_REMOVE_REMOTE);
        const std::vector<CTransaction> record =
            installer.GetTransactionManager().CollectByType(TRANSACTION_REMOTE);
        const CRemoteRollbackResult rollback = RunRemoteRollback(context, record, &rollbackCallback);
        if (rollback.stopped)
            return true;
        if (!rollback.ok) {
            // A file that could not be put back stays in the private
            // folder, and so does the work folder around it.
            installer.Log("Not every item could be undone: the work folder " +
                          installer.GetWorkFolderPath(false) + " stays\n");
            DeleteScriptPaths(context);
            return false;
        }
        const bool kept = RemovePrivateFolder(installer, record);
        const bool scripts = DeleteScriptPaths(context);
        EmptyLoaderFolder(context);
        const bool items = DeleteCreatedItems(context, session, true);
        return kept && scripts && items;
    }
    rollbackCallback.OnStepStart(STEP_REMOVE_LOCAL);
    CTaskRollbackCheckpoint checkpoint(context);
    CRollbackProgressAdapter progress(rollbackCallback, installer);
    const std::vector<CTransaction> record =
        installer.GetTransactionManager().CollectByType(TRANSACTION_LOCAL);
    const bool rolledBack = RunLocalRollback(record, checkpoint, &progress, installer.GetPackageTotalBytes());
    if (!checkpoint.ShouldContinue())
        return true;
    if (!rolledBack) {
        installer.Log("Not every item could be undone: the work folder " +
                      installer.GetWorkFolderPath(false) + " stays\n");
        DeleteScriptPaths(context);
        return false;
    }
    const bool kept = RemovePrivateFolder(installer, record);
    const bool scripts = DeleteScriptPaths(context);
    EmptyLoaderFolder(context);
    const bool items = DeleteCreatedItems(context, session, true);
    return kept && scripts && items;
}
