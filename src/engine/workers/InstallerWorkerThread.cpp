// The worker thread: its control side and the dispatcher that runs one task
// body and posts the step's completion when the body succeeded.
#include "engine/workers/InstallerWorkerThread.h"

#include "core/Installer.h"
#include "engine/package/PackageCheck.h"
#include "engine/workers/DetectionCallbacks.h"
#include "engine/workers/Tasks.h"
#include "engine/workers/UserPrompt.h"
#include "package/PackageFile.h"
#include "package/TGZArchive.h"
#include "package/ZipArchive.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/InstallerListener.h"

#include <wx/intl.h>

bool CWorkerControl::Suspend()
{
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        if (m_uploadPool) {
            m_uploadPool->Suspend();
            m_poolPaused = true;
            return true;
        }
    }
    return CThreadControl::Suspend();
}

bool CWorkerControl::Resume()
{
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        if (m_poolPaused) {
            m_poolPaused = false;
            if (m_uploadPool)
                m_uploadPool->Resume();
            return true;
        }
    }
    return CThreadControl::Resume();
}

void CWorkerControl::RequestStop()
{
    RequestDelete();
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        m_poolPaused = false;
        if (m_uploadPool)
            m_uploadPool->Stop();
    }
    // A question the worker waits on ends as cancelled.
    Answer(2);
}

void CWorkerControl::Answer(int value)
{
    std::lock_guard<std::mutex> lock(m_answerLock);
    if (!m_questionPending)
        return;
    m_questionPending = false;
    m_answer = value;
    m_answerGate.Post();
}

void CWorkerControl::ReportTransferSpeed(int kbPerSecond)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    if (m_uploadPool)
        m_uploadPool->SetSpeed(kbPerSecond);
}

void CWorkerControl::QuestionAsked()
{
    std::lock_guard<std::mutex> lock(m_answerLock);
    // A stop that came first answers at once.
    if (IsDeleteRequested()) {
        m_answer = 2;
        m_answerGate.Post();
        return;
    }
    m_questionPending = true;
}

int CWorkerControl::WaitForAnswer()
{
    SetAtRest(true);
    m_answerGate.Wait();
    SetAtRest(false);
    std::lock_guard<std::mutex> lock(m_answerLock);
    return m_answer;
}

void CWorkerControl::SetUploadPool(CFTPThreadPool* pool)
{
    std::lock_guard<std::mutex> lock(m_poolLock);
    m_uploadPool = pool;
    // A stop that arrived before the pool existed stops it at once.
    if (pool && IsDeleteRequested())
        pool->Stop();
}

CInstallerWorkerThread::CInstallerWorkerThread(CInstaller& installer)
    : CSuspendableThread(std::make_shared<CWorkerControl>()), m_installer(&installer),
      m_descriptor(&installer.GetDescriptor()), m_packageSource(&installer.GetPackageFile())
{
    m_workerControl = std::static_pointer_cast<CWorkerControl>(m_control);
}

CInstallerWorkerThread::~CInstallerWorkerThread() = default;

bool CInstallerWorkerThread::StartTask(int n)
{
    m_task = n;
    return Run() == wxTHREAD_NO_ERROR;
}

void CInstallerWorkerThread::ReportError(int step, const wxString& message, bool offerReport,
                                         bool waitForAnswer, int code)
{
    // Armed before the report, so that an answer given while the report is
    // still on its way is kept.
    if (waitForAnswer)
        m_workerControl->QuestionAsked();
    m_installer->ReportError(step, message, offerReport, waitForAnswer, code);
}

int CInstallerWorkerThread::WaitForAnswer()
{
    return m_workerControl->WaitForAnswer();
}

void CInstallerWorkerThread::SetUploadPool(CFTPThreadPool* pool)
{
    m_workerControl->SetUploadPool(pool);
}

CUserPrompt& CInstallerWorkerThread::GetPrompt()
{
    return GetUserPrompt();
}

wxThread::ExitCode CInstallerWorkerThread::Entry()
{
    m_steps = m_installer->GetSteps();
    RunTask();
    return 0;
}

void CInstallerWorkerThread::Complete(int step, const wxString& result)
{
    CInstallerListener* listener = m_installer->GetListener();
    if (listener)
        listener->OnStepComplete(step, result);
}

void CInstallerWorkerThread::RunTask()
{
    switch (m_task) {
    case TASK_UPLOAD_PACKAGE:
        stepProgress->OnStart();
        if (!m_steps[STEP_PACKAGE_UPLOADED] && !UploadPackage(*this, *stepProgress, chmodCallback))
            return;
        stepProgress->OnComplete();
        return;
    case TASK_WRITE_PACKAGE:
        RunWritePackage();
        return;
    case TASK_ACCOUNT_TEST:
        TestRemoteAccount(*this, *detectionCallback);
        return;
    case TASK_DELETE_CREATED_FILES:
        m_taskResult = DeleteCreatedFiles(*this, *rollbackCallback);
        return;
    case TASK_LOADERS:
        if (InstallLoaders(*this, *stepProgress))
            Complete(STEP_LOADERS);
        return;
    case TASK_TIDY:
        Tidy(*this);
        Complete(STEP_TIDY);
        return;
    case TASK_WEB_SERVER_TEST:
        RunWebServerTest();
        return;
    case TASK_FETCH_CONFIGURATION:
        if (FetchConfiguration(*this))
            Complete(STEP_CONFIG_FETCHED);
        return;
    case TASK_SAVE_CONFIGURATION:
        RunSaveConfiguration();
        return;
    case TASK_POST_INSTALL_SCRIPT: {
        wxString reply;
        if (RunPostInstallScript(*this, reply))
            Complete(STEP_POST_INSTALL_SCRIPT_RUN, reply);
        return;
    }
    default:
        return;
    }
}

void CInstallerWorkerThread::RunWritePackage()
{
    localProgress->OnStepStart(STEP_WRITE_PACKAGE);
    if (!m_steps[STEP_PACKAGE_UPLOADED]) {
        // What the walk cannot check as it reads, before anything is
        // written or removed: a damaged package leaves the folder as it was.
        if (!CheckPackageHeaders(*this, STEP_WRITE_PACKAGE))
            return;
        std::unique_ptr<CArchiveBase> archive;
        const int kind = m_installer->GetPayloadKind();
        if (kind == 1)
            archive = std::make_unique<CTGZArchive>();
        else if (kind == 2)
            archive = std::make_unique<CZipArchive>();
        // A package without a readable payload has nothing to write; saying
        // so beats a completed step with no files.
        if (!archive || !archive->Open(m_packageSource->GetPath(), m_packageSource->GetPayloadStart(),
                                       m_packageSource->GetPayloadLength())) {
            // A package that cannot even be opened may be damaged: say so.
            if (archive && !CheckPackagePayload(*this, STEP_WRITE_PACKAGE))
                return;
            const wxString message = wxGetTranslation("The package's files could not be read.");
            m_installer->Log(message + "\n");
            ReportError(STEP_WRITE_PACKAGE, message, true, false, -1);
            return;
        }
        if (!WritePackage(*this, *archive))
            return;
    }
    localProgress->OnStepComplete(STEP_WRITE_PACKAGE, wxString());
}

void CInstallerWorkerThread::RunWebServerTest()
{
    if (!TestWebServer(*this))
        return;
    if (detectionCallback)
        detectionCallback->OnDetectionResult(1);
    // Step 7 completes whatever the capability test found, unless the worker
    // was stopped meanwhile.
    TestServerCapabilities(*this);
    if (!ShouldContinue())
        return;
    Complete(STEP_WEB_SERVER_TEST);
}

void CInstallerWorkerThread::RunSaveConfiguration()
{
    const bool scriptFirst = m_descriptor->IsPostInstallAfterConfig();
    if (!SaveConfiguration(*this, configFiles))
        return;
    wxString reply;
    if (scriptFirst && !RunPostInstallScript(*this, reply))
        return;
    Complete(STEP_CONFIG_SAVED, reply);
}

void CInstallerWorkerThread::OnExit()
{
    // The body may have left its pool set when it stopped early.
    m_workerControl->SetUploadPool(nullptr);
    if (stepProgress && stepProgress->worker == this)
        stepProgress->worker = nullptr;
    m_installer->Workers().Unregister(m_workerControl.get());
    if (m_task == TASK_DELETE_CREATED_FILES && resultCallback)
        resultCallback->OnResult(m_taskResult);
    // After this the controller may destroy the core and the callbacks.
    m_workerControl->MarkEnded();
}
