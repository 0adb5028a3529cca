/*
 * Each start method creates a worker on the heap, sets the extra inputs its task reads, and hands
 * it to Start, which registers the worker's control block before launching the thread. The control
 * methods forward to the core's worker registry. A started worker is detached; its OnExit
 * unregisters it, clears a progress back-pointer that still names it, and marks its block ended.
 * Start does the same cleanup when the thread cannot be created.
 */
#include "engine/workers/TaskStarter.h"

#include "core/Installer.h"
#include "engine/configuration/ConfigFileRecord.h"
#include "engine/workers/InstallerWorkerThread.h"
#include "transfer/WorkerCheckpoint.h"

namespace
{

// A worker is registered before its thread starts, so that it cannot end and
// unregister before it was registered.
bool Start(CInstaller& installer, CInstallerWorkerThread* worker, int task)
{
    // The control block is taken first because it outlives the worker and is what the registry
    // holds.
    std::shared_ptr<CWorkerControl> control = worker->GetControl();
    installer.Workers().Register(control);
    if (!worker->StartTask(task)) {
        installer.Log("Unable to start a worker thread\n");
        // The failure path does what OnExit would: unregister, clear the back-pointer, then mark
        // the end.
        installer.Workers().Unregister(control.get());
        if (worker->stepProgress && worker->stepProgress->worker == worker)
            worker->stepProgress->worker = nullptr;
        // Deleting here is right only because the thread never ran; a started detached thread
        // deletes itself.
        delete worker;
        // Marked after the delete, so that a caller waiting on the shared block does not wait
        // forever.
        control->MarkEnded();
    }
    // True even after a failed start, since a page cannot act on it.
    return true;
}

} // namespace

void CInstallerTaskStarter::AttachListener(CInstallerListener* listener)
{
    m_installer.AttachListener(listener);
}

bool CInstallerTaskStarter::StartUploadPackage()
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    CInstallerCurlProgress& progress = m_installer.GetUploadProgress();
    worker->stepProgress = &progress;
    // The progress points back at its worker; OnExit clears the link only while it still names
    // that worker, so a newer worker's link survives.
    progress.worker = worker;
    worker->chmodCallback = &m_installer;
    return Start(m_installer, worker, TASK_UPLOAD_PACKAGE);
}

bool CInstallerTaskStarter::StartWritePackage()
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    // The core takes the write task's step start and completion reports.
    worker->localProgress = &m_installer;
    return Start(m_installer, worker, TASK_WRITE_PACKAGE);
}

bool CInstallerTaskStarter::StartAccountTest(CHTTPDetectionCallback* callback)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    worker->detectionCallback = callback;
    return Start(m_installer, worker, TASK_ACCOUNT_TEST);
}

bool CInstallerTaskStarter::StartDeleteCreatedFiles(CInstallerSimpleCallback* callback)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    worker->resultCallback = callback;
    // The core handles the rollback; the caller's callback only receives the bool result in
    // OnExit.
    worker->rollbackCallback = &m_installer;
    return Start(m_installer, worker, TASK_DELETE_CREATED_FILES);
}

bool CInstallerTaskStarter::StartLoaderInstall()
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    CInstallerCurlProgress& progress = m_installer.GetDownloadProgress();
    worker->stepProgress = &progress;
    // The link is cleared the same way as the upload progress link.
    progress.worker = worker;
    return Start(m_installer, worker, TASK_LOADERS);
}

bool CInstallerTaskStarter::StartTidy()
{
    // Tidy reads no extra inputs, and its task completes STEP_TIDY whatever Tidy did.
    return Start(m_installer, new CInstallerWorkerThread(m_installer), TASK_TIDY);
}

bool CInstallerTaskStarter::StartWebServerTest(CHTTPDetectionCallback* callback)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    worker->detectionCallback = callback;
    return Start(m_installer, worker, TASK_WEB_SERVER_TEST);
}

bool CInstallerTaskStarter::StartPostInstallScript()
{
    return Start(m_installer, new CInstallerWorkerThread(m_installer), TASK_POST_INSTALL_SCRIPT);
}

bool CInstallerTaskStarter::StartFetchConfiguration()
{
    return Start(m_installer, new CInstallerWorkerThread(m_installer), TASK_FETCH_CONFIGURATION);
}

bool CInstallerTaskStarter::StartSaveConfiguration(const std::vector<CConfigFileRecord>& files)
{
    CInstallerWorkerThread* worker = new CInstallerWorkerThread(m_installer);
    // The records are copied, so the caller's vector may change once this returns.
    worker->configFiles = files;
    return Start(m_installer, worker, TASK_SAVE_CONFIGURATION);
}

bool CInstallerTaskStarter::ResumeWorker()
{
    return m_installer.Workers().ResumeWorker();
}

bool CInstallerTaskStarter::StopWorker()
{
    // Returns once the worker has ended, so its last reports are already queued.
    return m_installer.Workers().StopWorker();
}

// Only a worker with a pending question takes the value; 2 means cancel.
void CInstallerTaskStarter::AnswerWorkers(int value)
{
    m_installer.Workers().AnswerWorkers(value);
}

void CInstallerTaskStarter::ReportTransferSpeed(int kbPerSecond)
{
    m_installer.Workers().ReportTransferSpeed(kbPerSecond);
}
