// The installer core's task starters. They live in the engine because they
// create workers, which run the task bodies; the core only declares them.
// A worker is registered before its thread starts, so that it cannot end and
// unregister before it was registered.
#include "core/Installer.h"
#include "engine/workers/InstallerWorkerThread.h"
#include "transfer/WorkerCheckpoint.h"

namespace
{

bool Start(CInstaller& installer, CInstallerWorkerThread* worker, int task)
{
    std::shared_ptr<CWorkerControl> control = worker->GetControl();
    // Registered before StartTask, so that OnExit cannot unregister a worker that is not yet
    // registered.
    installer.RegisterWorker(control);
    if (!worker->StartTask(task)) {
        installer.Log("Unable to start a worker thread\n");
        installer.UnregisterWorker(control.get());
        if (worker->stepProgress && worker->stepProgress->worker == worker)
            worker->stepProgress->worker = nullptr;
        // Only a thread that never ran is deleted here; once started, the detached thread deletes
        // itself.
        delete worker;
        // Marking the block ended after the delete releases anyone in WaitForEnd.
        control->MarkEnded();
    }
    // Answers true even when the thread failed, as every start does.
    return true;
}

} // namespace

bool CInstaller::StartUploadPackage()
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    worker->stepProgress = &m_uploadProgress;
    // Upload progress and worker point at each other; OnExit clears the progress side only if it
    // still names this worker.
    m_uploadProgress.worker = worker;
    // The core serves as the upload task's chmod callback.
    worker->chmodCallback = this;
    return Start(*this, worker, TASK_UPLOAD_PACKAGE);
}

bool CInstaller::StartWritePackage()
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    // The core receives the write step's start and completion reports.
    worker->localProgress = this;
    return Start(*this, worker, TASK_WRITE_PACKAGE);
}

bool CInstaller::StartAccountTest(CHTTPDetectionCallback* callback)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    worker->detectionCallback = callback;
    return Start(*this, worker, TASK_ACCOUNT_TEST);
}

bool CInstaller::StartDeleteCreatedFiles(CInstallerSimpleCallback* callback)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    worker->resultCallback = callback;
    // The core is the rollback callback; the caller gets only the bool result, after
    // unregistration.
    worker->rollbackCallback = this;
    return Start(*this, worker, TASK_DELETE_CREATED_FILES);
}

bool CInstaller::StartLoaderInstall()
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    worker->stepProgress = &m_downloadProgress;
    m_downloadProgress.worker = worker;
    return Start(*this, worker, TASK_LOADERS);
}

bool CInstaller::StartTidy()
{
    // Tidy reads no inputs; its step completes whatever Tidy did.
    return Start(*this, new CInstallerWorkerThread(*this), TASK_TIDY);
}

bool CInstaller::StartWebServerTest(CHTTPDetectionCallback* callback)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    worker->detectionCallback = callback;
    return Start(*this, worker, TASK_WEB_SERVER_TEST);
}

bool CInstaller::StartFetchConfiguration()
{
    return Start(*this, new CInstallerWorkerThread(*this), TASK_FETCH_CONFIGURATION);
}

bool CInstaller::StartSaveConfiguration(const std::vector<CConfigFileRecord>& files)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(*this);
    // Copied, so the caller's vector may go away after the start.
    worker->configFiles = files;
    return Start(*this, worker, TASK_SAVE_CONFIGURATION);
}

bool CInstaller::StartPostInstallScript()
{
    // On success the script's reply becomes the completion result.
    return Start(*this, new CInstallerWorkerThread(*this), TASK_POST_INSTALL_SCRIPT);
}
