#pragma once
// One unattended installation: the package read as the driver reads it, then
// the wizard's road with the wizard's engine (account test and web address
// search, web-server and capability tests, upload or local copy,
// permissions, loaders, post-install script, tidy, saving the installation),
// each question answered from the options. The workers' reports come back
// through an event queue and are handled on the main thread, where the same
// flows decide what the wizard's pages would.
#include "ConsoleOutput.h"
#include "ConsolePrompt.h"
#include "InstallOptions.h"
#include "engine/AccountTestFlow.h"
#include "engine/ActionsFrontEnd.h"
#include "engine/ActionsProgress.h"
#include "engine/EngineEventQueue.h"
#include "engine/WebServerTestFlow.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <wx/string.h>

class CInstaller;
class CInstallActions;
class CInstallerTaskStarter;
class CPackageDescriptor;
class CPackageFile;

enum EInstallExit {
    EXIT_INSTALLED = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_INTERRUPTED = 130,
};

class CUnattendedInstaller : public CAccountTestFrontEnd,
                             public CWebServerTestFrontEnd,
                             public CActionsFrontEnd
{
  public:
    // password: the account's (remote installations); webPassword: for the
    // web server's login, when the options name a web user.
    CUnattendedInstaller(const CInstallOptions& options, const wxString& password,
                         const wxString& webPassword);
    ~CUnattendedInstaller() override;

    int Run();
    // Any thread (the signal watcher): stop and roll back like Cancel.
    void Interrupt();
    CEngineEventQueue& Queue() { return m_queue; }

    // CAccountTestFrontEnd
    void ShowStatus(const wxString& text) override;
    bool AskOverwrite(const wxString& question) override;
    bool AskCreateFolder(const wxString& question) override;
    void ShowWarning(const wxString& text) override;
    void StartTimer(int milliseconds) override;
    void StopTimer() override;
    void SetBusy(bool busy) override {}
    void OnAccountAccepted() override;
    void OnAccountRejected(const wxString& reason) override;

    // CWebServerTestFrontEnd
    bool ConfirmNoWebServer(const wxString& text) override;
    void ShowWarning(const wxString& text, const wxString& caption, bool error) override;
    bool AskWebLogin(wxString& userName, wxString& password) override;
    void OnWebServerAccepted() override;
    void OnWebServerRetry() override;
    void OnWebServerRejected(const wxString& reason) override;
    void OnCleanedUp() override {}

    // CActionsFrontEnd
    bool AskRetry(const wxString& text) override;
    bool ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer, int code) override;
    void ShowScriptReply(const wxString& reply) override;
    void OpenLoaderWizard(const wxString& url) override;
    void OnTidyStarted() override;
    void OnChainFinished(bool errorSeen) override;
    void CallAfterQueuedReports(std::function<void()> call) override;

  private:
    enum class EPhase { ACCOUNT, WEB, ACTIONS, CANCELLING, DONE };

    bool OpenPackage();
    bool ApplyOptions();
    void BeginAccountTest();
    void BeginWebServerTest();
    void BeginActions();
    void FinishRun(bool errorSeen);
    void HandleInterrupt();
    void OnStalled();
    void EventLoop();
    void Dispatch(CEngineEvent& event);
    void DispatchActions(CEngineEvent& event);
    // A failure before the actions: what the tests created is removed, then
    // the program ends with the message.
    void FailAndRollBack(const wxString& message, int exitCode);
    void StartRollback();
    void End(int exitCode, const wxString& message);
    bool UseRetry();
    void RemoveProgramFolder();
    int64_t NowMs() const;

    const CInstallOptions& m_options;
    wxString m_password;
    wxString m_webPassword;
    CConsoleOutput m_output;
    CEngineEventQueue m_queue;
    // One per page of the wizard's road, so that a late report of an earlier
    // page's task never reaches a later page.
    CQueuedReports m_accountReports;
    CQueuedReports m_webReports;
    CQueuedReports m_actionsReports;
    CQueuedReports m_rollbackReports;
    CConsolePrompt m_prompt;

    std::string m_workFolder;
    std::string m_programFolder;
    std::unique_ptr<CPackageFile> m_package;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
    std::unique_ptr<CInstallerTaskStarter> m_starter;
    std::unique_ptr<CAccountTestFlow> m_accountFlow;
    std::unique_ptr<CWebServerTestFlow> m_webFlow;
    std::unique_ptr<CInstallActions> m_actions;
    CActionsProgress m_rollbackProgress;

    EPhase m_phase = EPhase::ACCOUNT;
    bool m_timerSet = false;
    std::chrono::steady_clock::time_point m_timerDue;
    std::atomic<bool> m_interruptRequested{false};
    int m_interrupts = 0;
    int m_retriesLeft = 0;
    bool m_webLoginOffered = false;
    int m_exitCode = EXIT_FAILED;
    wxString m_exitMessage;
    // After a rollback: the status and message to end with.
    int m_pendingExitCode = EXIT_FAILED;
    wxString m_pendingMessage;
    std::chrono::steady_clock::time_point m_started;
};
