#pragma once
// What the engine's flows (the actions chain, the account and web-server
// test decisions) ask for: start a task, control the running worker, attach
// the listener. CInstallerTaskStarter starts the workers of an installation
// and registers them with its core; keeping the flows' side an interface lets
// a flow be exercised step by step with a recording starter. Called on the
// front end's thread only.
//
// Each start creates a worker that runs one task on its own thread. All
// answer true, as a page has nothing to do about a thread that could not
// start (the worker then ends at once without reports).
#include <vector>
#include <wx/string.h>

class CInstaller;
struct CConfigFileRecord;
class CInstallerListener;
class CHTTPDetectionCallback;
class CInstallerSimpleCallback;

class CTaskStarter
{
  public:
    virtual ~CTaskStarter() = default;

    virtual void AttachListener(CInstallerListener* listener) = 0;
    virtual bool StartUploadPackage() = 0;
    virtual bool StartWritePackage() = 0;
    virtual bool StartAccountTest(CHTTPDetectionCallback* callback) = 0;
    virtual bool StartDeleteCreatedFiles(CInstallerSimpleCallback* callback) = 0;
    virtual bool StartLoaderInstall() = 0;
    virtual bool StartTidy() = 0;
    virtual bool StartWebServerTest(CHTTPDetectionCallback* callback) = 0;
    virtual bool StartPostInstallScript() = 0;

    virtual bool ResumeWorker() = 0;
    // Waits until the worker has ended; its last reports are queued by then.
    virtual bool StopWorker() = 0;
    virtual void AnswerWorkers(int value) = 0;
    virtual void ReportTransferSpeed(int kbPerSecond) = 0;
};

class CInstallerTaskStarter : public CTaskStarter
{
  public:
    explicit CInstallerTaskStarter(CInstaller& installer) : m_installer(installer) {}

    void AttachListener(CInstallerListener* listener) override;
    bool StartUploadPackage() override;
    bool StartWritePackage() override;
    bool StartAccountTest(CHTTPDetectionCallback* callback) override;
    bool StartDeleteCreatedFiles(CInstallerSimpleCallback* callback) override;
    bool StartLoaderInstall() override;
    bool StartTidy() override;
    bool StartWebServerTest(CHTTPDetectionCallback* callback) override;
    bool StartPostInstallScript() override;
    // The configuration tool's tasks.
    bool StartFetchConfiguration();
    bool StartSaveConfiguration(const std::vector<CConfigFileRecord>& files);

    bool ResumeWorker() override;
    bool StopWorker() override;
    void AnswerWorkers(int value) override;
    void ReportTransferSpeed(int kbPerSecond) override;

  private:
    CInstaller& m_installer;
};
