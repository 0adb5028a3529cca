#pragma once
// The inside of CInstallSession, shared by its source files: the session is
// the front end of each flow and translates what they need into the
// session front end's questions and notifications. Not for front ends.
#include "engine/session/EngineEventQueue.h"
#include "engine/session/InstallSession.h"
#include "engine/session/SessionPrompts.h"
#include "engine/workers/TaskStarter.h"
#include "state/InstallJournal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Stopping a worker waits for it to end; a question it asks meanwhile could
// never be answered on the thread that waits, so it is answered No.
class CSessionTaskStarter : public CInstallerTaskStarter
{
  public:
    CSessionTaskStarter(CInstaller& installer, CSessionPrompts& prompts)
        : CInstallerTaskStarter(installer), m_prompts(prompts)
    {
    }
    bool StopWorker() override
    {
        CSessionPrompts::CStopScope stopping(m_prompts);
        return CInstallerTaskStarter::StopWorker();
    }
    // An earlier installation being continued is loaded right before the
    // account test: after the removal of what other settings created.
    bool StartAccountTest(CHTTPDetectionCallback* callback) override
    {
        if (m_beforeAccountTest)
            m_beforeAccountTest();
        return CInstallerTaskStarter::StartAccountTest(callback);
    }
    void SetBeforeAccountTest(std::function<void()> call) { m_beforeAccountTest = std::move(call); }

  private:
    CSessionPrompts& m_prompts;
    std::function<void()> m_beforeAccountTest;
};

class CInstallSession::CImpl : public CAccountTestFrontEnd,
                               public CWebServerTestFrontEnd,
                               public CActionsFrontEnd
{
  public:
    CImpl(CInstaller& installer, CSessionFrontEnd& frontEnd);
    ~CImpl() override;

    // CAccountTestFrontEnd; ShowWarning(text) serves the actions chain too.
    void ShowStatus(const wxString& text) override;
    bool AskOverwrite(const wxString& question) override;
    bool AskCreateFolder(const wxString& question) override;
    void ShowWarning(const wxString& text) override;
    void StartTimer(int milliseconds) override;
    void StopTimer() override;
    void SetBusy(bool busy) override;
    void OnAccountAccepted() override;
    void OnAccountRejected(const wxString& reason) override;

    // CWebServerTestFrontEnd
    bool ConfirmNoWebServer(const wxString& text) override;
    void ShowWarning(const wxString& text, const wxString& caption, bool error) override;
    bool AskWebLogin(wxString& userName, wxString& password) override;
    void OnWebServerAccepted() override;
    void OnWebServerRetry() override;
    void OnWebServerRejected(const wxString& reason) override;
    void OnCleanedUp() override;

    // CActionsFrontEnd
    bool AskRetry(const wxString& text) override;
    bool ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer, int code) override;
    void ShowScriptReply(const wxString& reply) override;
    void OpenLoaderWizard(const wxString& url) override;
    void EnableButton(EButton button, bool enable) override;
    void OnTidyStarted() override;
    bool OnPackageDamaged(const wxString& message) override;
    void OnChainFinished(bool errorSeen) override;
    void CallAfterQueuedReports(std::function<void()> call) override;

    // Phase control (InstallSession.cpp).
    void EnterPhase(ESessionPhase phase);
    void StoreAccountFields(const CAccountFields& fields);
    void StartRollback(const wxString& task = wxString());
    void StopRunningWorker();
    void Pump();
    void Dispatch(CEngineEvent& event);
    void DispatchAccount(CEngineEvent& event);
    void DispatchWebServer(CEngineEvent& event);
    void DispatchActions(CEngineEvent& event);
    void DispatchRollback(CEngineEvent& event);
    CSessionProgress ProgressOf(const CEngineEvent& event, const CProgressView& view);
    void RollbackEnded(bool ok);
    int64_t NowMs() const;

    // The whole road (SessionRun.cpp).
    void RunAccount();
    void RunWebServer();
    void RunActions();
    void FinishRun(bool errorSeen);
    void FailAndRollBack(const wxString& message);
    void EndRun(bool ok, const wxString& message);
    void CheckStalled();
    void OnStalled();
    // A question of the session's own flows, on the front end's thread.
    CAnswer Ask(CQuestion question);

    // The configuration tasks (SessionConfiguration.cpp).
    void StartConfiguration(bool save, const std::vector<CConfigFileRecord>& files);
    void DispatchConfiguration(CEngineEvent& event);
    void ConfigurationEnded();
    void JoinConfigurationWatch();

    // The install journal and earlier, unfinished installations
    // (SessionJournal.cpp). CheckEarlierRun runs before the account test:
    // true to go on with it, false when the session took over (a rollback
    // of the earlier installation runs, or the user stopped).
    bool CheckEarlierRun();
    // Right before the account test: the earlier installation being
    // continued is loaded, and the journal is there before the test changes
    // anything.
    void BeforeAccountTest();
    void ApplyEarlierRun();
    // The removal of what earlier settings left ended: when it succeeded,
    // their journal has nothing left to tell.
    void AccountUndone(bool ok);
    void StartEarlierRollback(const CJournalContents& earlier);
    void EarlierRollbackEnded(bool ok);
    void EarlierRollbackFinished(bool ok, const wxString& message);
    // An earlier installation that had finished before it was stopped: its
    // work folder goes, then the run goes on (or ends, when it only rolls
    // back).
    void FinishCommittedRun(const std::string& journalPath, const std::string& workFolder);
    // The installation is finished: the journal says so on the disk, then
    // the work folder with the replaced files goes, then the journal.
    void Commit();
    // What the person is told when the work folder stayed after the finish.
    wxString WorkFolderLeftText() const;
    // False when the journal cannot be written (JournalProblemText says why).
    bool OpenJournal();
    wxString JournalProblemText() const;
    // No unfinished earlier installation: true to go on, false when the run
    // only rolls back (and so ends here).
    bool NothingEarlier();
    void SyncJournal();
    void EndJournal(bool remove);
    // Removes the work folder with whatever it holds (and the package
    // folder after it when asked and empty) on a thread of its own, then
    // calls then on the front end's thread.
    void RemoveWorkFolderThen(bool andPackageFolder, std::function<void(bool)> then);
    void JoinRemoval();

    CInstaller& m_installer;
    CSessionFrontEnd& m_frontEnd;
    CEngineEventQueue m_queue;
    // One per phase, so that a late report of an earlier phase's task never
    // reaches a later phase.
    CQueuedReports m_accountReports;
    CQueuedReports m_webReports;
    CQueuedReports m_actionsReports;
    CQueuedReports m_rollbackReports;
    CQueuedReports m_configReports;
    CSessionPrompts m_prompts;
    CSessionTaskStarter m_starter;
    CAccountTestFlow m_accountFlow;
    CWebServerTestFlow m_webFlow;
    CInstallActions m_actions;
    CActionsProgress m_rollbackProgress;

    ESessionPhase m_phase = ESessionPhase::IDLE;
    bool m_timerSet = false;
    bool m_pumping = false;
    wxString m_foundWebAddress;
    const std::chrono::steady_clock::time_point m_started;

    // The 64-bit byte count of the step whose progress is shown: the
    // worker's 32-bit count wraps past 4 GB.
    int m_countedStep = -1;
    uint32_t m_lastLowBytes = 0;
    int64_t m_highBytes = 0;

    // RunAll.
    bool m_running = false;
    CInstallSession::CPlan m_plan;
    // The message to end with once the rollback has ended.
    wxString m_pendingMessage;

    // The journal of this installation, written while it runs.
    std::unique_ptr<CInstallJournal> m_journal;
    // The journal this session asked about or writes: not asked about again.
    std::string m_journalPath;
    // The journal of the target before the settings changed, until the
    // removal of what was done there has ended.
    std::string m_previousJournalPath;
    // The earlier installation to continue, until the account test starts.
    std::unique_ptr<CJournalContents> m_earlier;
    bool m_continuing = false;
    bool m_earlierRollback = false;
    bool m_earlierPackageFolder = false;
    // Commit has run; the work folder could not be removed completely.
    bool m_committed = false;
    wxString m_journalProblem;
    bool m_workFolderLeft = false;
    std::thread m_removal;
    // The configuration task: what its reports said so far, and the thread
    // that waits for its end.
    bool m_configRunning = false;
    int m_configDoneStep = 0;
    CConfigTaskResult m_config;
    std::thread m_configWatch;
    std::atomic<bool> m_removalRunning{false};
};
