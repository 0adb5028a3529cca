#pragma once
// One unattended installation: the package read as the driver reads it, then
// the whole road of the engine's install session (account test and web
// address search, web-server and capability tests, upload or local copy,
// permissions, loaders, post-install script, tidy, saving the installation).
// This class is the session's front end on the main thread: it answers each
// question from the options (or the terminal, when they say "ask"), prints
// what happens, and turns Ctrl-C into the session's rollback.
#include "ConsoleOutput.h"
#include "InstallOptions.h"
#include "engine/session/InstallSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <wx/string.h>

class CConfigFileSet;
class CInstaller;
class CPackageDescriptor;
class CPackageFile;

enum EInstallExit {
    EXIT_INSTALLED = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_INTERRUPTED = 130,
};

class CUnattendedInstaller : public CSessionFrontEnd
{
  public:
    // password: the account's (remote installations); webPassword: for the
    // web server's login, when the options name a web user.
    CUnattendedInstaller(const CInstallOptions& options, const wxString& password,
                         const wxString& webPassword);
    ~CUnattendedInstaller() override;

    int Run();
    // Any thread (the signal watcher): stop and roll back; a second time
    // while the rollback runs, stop at once.
    void Interrupt();

    // CSessionFrontEnd (main thread, but WakeFrontEnd: any thread)
    CAnswer Ask(const CQuestion& question) override;
    // Only the fingerprint given with --trust-host-key replaces a trusted key.
    bool AcceptChangedHostKey(const CQuestion& question) override;
    void WakeFrontEnd() override;
    // Nothing is opened: the address is printed for the user.
    bool Open(const wxString& target, EShellVerb verb) override;
    void ShowStatus(const wxString& text) override;
    void StartTimer(int milliseconds) override;
    void StopTimer() override;
    void OnStepTexts(int step, const CInstallActions::StepTexts& texts) override;
    void OnProgress(const CSessionProgress& progress) override;
    void OnTidyStarted() override;
    void OnPhaseStarted(ESessionPhase phase, const wxString& task) override;
    void OnNote(const wxString& text, CUserPrompt::EIcon icon) override;
    void OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override;
    void OnConfigurationDone(const CConfigTaskResult& result) override;

  private:
    bool OpenPackage();
    bool ApplyOptions();
    // --config: the files named exist in the package and can be read.
    bool ReadConfigOptions();
    // After the installation: the configuration files' states, and the
    // contents of --config saved. False when that failed.
    bool Configure();
    // Runs the fetch (files empty and save false) or the save through the
    // session, answering its questions, until it has ended.
    CConfigTaskResult RunConfigTask(bool save, const std::vector<CConfigFileRecord>& files);
    void PrintConfigStates(const CConfigFileSet& files);
    CInstallSession::CPlan BuildPlan() const;
    void EventLoop();
    void WaitForWake(std::chrono::milliseconds timeout);
    void HandleInterrupt();
    void End(int exitCode, const wxString& message);
    void RemoveProgramFolder();

    // A question answered from an option or on the terminal.
    bool Decide(EAnswer answer, const wxString& question, const char* option);
    bool UseRetry();
    CAnswer AnswerWorkerError(const CQuestion& question);
    CAnswer AnswerHostKey(const CQuestion& question);
    CAnswer AnswerWebLogin();
    CAnswer AnswerEarlierRun(const CQuestion& question);

    const CInstallOptions& m_options;
    wxString m_password;
    wxString m_webPassword;
    CConsoleOutput m_output;

    std::string m_workFolder;
    std::string m_programFolder;
    std::unique_ptr<CPackageFile> m_package;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
    // After the core, so that it ends (with its workers) before the core.
    std::unique_ptr<CInstallSession> m_session;
    std::unique_ptr<CConfigTaskResult> m_configResult;

    std::mutex m_wakeLock;
    std::condition_variable m_wakeChanged;
    bool m_woken = false;
    std::atomic<bool> m_interruptRequested{false};
    // Once interrupted every question is answered No.
    bool m_interrupted = false;

    // The texts of --config, by configuration file index.
    std::vector<std::pair<size_t, wxString>> m_configTexts;

    bool m_timerSet = false;
    std::chrono::steady_clock::time_point m_timerDue;
    int m_retriesLeft = 0;
    // The last question answered no, and the option that answered it: the
    // session ends with that question as its reason, printed once already.
    wxString m_declinedQuestion;
    const char* m_declinedOption = nullptr;
    // An FTP server without TLS was refused for want of --allow-plain-ftp.
    bool m_plainFtpRefused = false;
    // The run ends because no web address was given and none was found.
    bool m_webAddressUnknown = false;
    // An earlier installation's question went unanswered: nothing changed.
    bool m_earlierRunLeft = false;
    // The run rolls an earlier installation back instead of installing.
    bool m_earlierRolledBack = false;
    bool m_webLoginOffered = false;
    bool m_ended = false;
    int m_exitCode = EXIT_FAILED;
    wxString m_exitMessage;
};
