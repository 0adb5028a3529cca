#pragma once
// The worker: one thread per task that a page or the configuration tool
// starts through the installer core. It runs one task body (Tasks.h), reports
// through the installer's listener and ends; its control side stays in the
// installer's registry until then.
#include "core/InstallerWorker.h"
#include "engine/configuration/ConfigFileRecord.h"
#include "engine/workers/SuspendableThread.h"
#include "engine/workers/TaskContext.h"
#include "state/StepRecord.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CInstaller;
class CInstallerCurlProgress;
class CHTTPDetectionCallback;
class CInstallerSimpleCallback;
class CRollbackCallback;
class CChmodCallback;
class CUnzipProgress;
class CPackageDescriptor;
class CPackageFile;

enum EWorkerTask {
    TASK_UPLOAD_PACKAGE = 0,
    TASK_WRITE_PACKAGE = 1,
    TASK_ACCOUNT_TEST = 2,
    TASK_DELETE_CREATED_FILES = 3,
    TASK_LOADERS = 4,
    TASK_TIDY = 5,
    TASK_WEB_SERVER_TEST = 6,
    TASK_NOTHING = 7,
    TASK_FETCH_CONFIGURATION = 8,
    TASK_SAVE_CONFIGURATION = 9,
    TASK_POST_INSTALL_SCRIPT = 10,
};

// The control side of a worker: the suspend protocol, the answer gate and
// the upload pool while one runs. While a pool runs, pausing, stopping and
// the transfer speed act on the pool.
class CWorkerControl : public CThreadControl, public CInstallerWorker
{
  public:
    bool Suspend() override;
    bool Resume() override;
    void RequestStop() override;
    bool WaitForEnd(std::chrono::milliseconds timeout) override
    {
        return CThreadControl::WaitForEnd(timeout);
    }
    bool HasEnded() const override { return CThreadControl::HasEnded(); }
    // Only a worker that asked a question takes the answer, so a stray
    // answer never pre-answers a later question.
    void Answer(int value) override;
    void ReportTransferSpeed(int kbPerSecond) override;

    // Worker side.
    void QuestionAsked();
    int WaitForAnswer();
    void SetUploadPool(CFTPThreadPool* pool);

  private:
    std::mutex m_poolLock;
    CFTPThreadPool* m_uploadPool = nullptr;
    bool m_poolPaused = false;
    std::mutex m_answerLock;
    bool m_questionPending = false;
    int m_answer = 0;
    wxSemaphore m_answerGate{0, 0};
};

class CInstallerWorkerThread : public CSuspendableThread, public CTaskContext
{
  public:
    explicit CInstallerWorkerThread(CInstaller& installer);
    ~CInstallerWorkerThread() override;

    // The registry's handle; valid before and after the thread runs.
    std::shared_ptr<CWorkerControl> GetControl() const { return m_workerControl; }

    // Stores the task and starts the thread; false if it could not be
    // created (the object must then be deleted by the caller).
    bool StartTask(int n);

    // CTaskContext, on the worker thread.
    CInstaller& GetInstaller() override { return *m_installer; }
    bool ShouldContinue() override { return CSuspendableThread::ShouldContinue(); }
    void ReportError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                     int code) override;
    int WaitForAnswer() override;
    void SetUploadPool(CFTPThreadPool* pool) override;
    CUserPrompt& GetPrompt() override;

    // Extra inputs, set by the starter before StartTask.
    CInstallerCurlProgress* stepProgress = nullptr;
    CUnzipProgress* localProgress = nullptr;
    CHTTPDetectionCallback* detectionCallback = nullptr;
    CInstallerSimpleCallback* resultCallback = nullptr;
    CRollbackCallback* rollbackCallback = nullptr;
    CChmodCallback* chmodCallback = nullptr;
    std::vector<CConfigFileRecord> configFiles;

  protected:
    ExitCode Entry() override;
    void OnExit() override;

  private:
    void RunTask();
    void RunWritePackage();
    void RunWebServerTest();
    void RunSaveConfiguration();
    void Complete(int step, const wxString& result = wxString());

    CInstaller* m_installer;
    CPackageDescriptor* m_descriptor;
    CPackageFile* m_packageSource;
    std::shared_ptr<CWorkerControl> m_workerControl;
    int m_task = TASK_NOTHING;
    CStepRecord m_steps{};
    bool m_taskResult = false;
};
