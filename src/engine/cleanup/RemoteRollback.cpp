/*
 * Turns recorded remote transactions into work items and runs them through an upload pool in
 * deletion mode, returning whether the job succeeded and whether a stop came. The pool is the
 * task's upload pool only while RunJob runs, and is unregistered before the pool goes out of
 * scope. When there are no items, no pool is built and the result is ok at once.
 */
#include "engine/cleanup/RemoteRollback.h"

#include "core/Installer.h"
#include "engine/workers/TaskContext.h"
#include "transfer/FTPThreadPool.h"

CRemoteRollbackResult RunRemoteRollback(CTaskContext& context, const std::vector<CTransaction>& transactions,
                                        CRollbackCallback* progress)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    CRemoteRollbackResult result;
    // Folders inside a package folder the installation made are its own,
    // even when a crash came between their making and its record.
    const wxString madeFolder =
        installer.GetTransactionManager().PackageFolderMade() ? installer.GetPackageFolderName() : wxString();
    // madeFolder stays empty unless the transaction manager says this installation made the
    // package folder.
    const std::vector<CUploadWorkItem> items =
        CFTPThreadPool::ItemsFromTransactions(transactions, madeFolder);
    if (items.empty()) {
        result.ok = true;
        return result;
    }
    CFTPThreadPool pool(descriptor.UseServerPermissions(), descriptor.GetSecondPermissionFlag(),
                        installer.GetServerCapabilities(), nullptr, installer.GetListener(),
                        &installer.GetTransactionManager(), installer.GetPackageFolderName());
    pool.SetRollbackSink(progress);
    const int threads = installer.IsParallelUpload() ? installer.GetUploadConnections() : 1;
    context.SetUploadPool(&pool);
    // Because ok is false after a stop, stopped is read separately to tell a stop from a failed
    // removal.
    result.ok = pool.RunJob(threads, items, POOL_DELETE);
    result.stopped = pool.IsStopRequested();
    context.SetUploadPool(nullptr);
    return result;
}
