#pragma once
// One installation as any front end drives it: the wizard page by page, the
// unattended installer from start to end in one go. The session owns the
// engine's flows (account test, web-server test, actions chain), routes the
// workers' reports to the flow of the phase that started them, carries the
// questions of flows, workers and transfers to the front end as CQuestion,
// coalesces progress, and rolls back what was created when a phase fails or
// the user cancels.
//
// Threads: every operation of the session runs on the front end's thread.
// Workers report into the session's queue from their own threads; the
// session then asks the front end (WakeFrontEnd, any thread) to call Pump
// on its thread soon, where the reports are handled in the order they came.
#include "engine/configuration/ConfigTaskResult.h"
#include "engine/flows/AccountTestFlow.h"
#include "engine/flows/ActionsFrontEnd.h"
#include "engine/flows/ActionsProgress.h"
#include "engine/flows/InstallActions.h"
#include "engine/flows/WebServerTestFlow.h"
#include "engine/session/SessionQuestion.h"
#include "platform/ShellOpener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <wx/string.h>

struct CConfigFileRecord;

class CInstaller;

enum class ESessionPhase { IDLE, ACCOUNT, WEB_SERVER, ACTIONS, ROLLBACK, DONE };

// What a front end shows of a running step; byte counts are 64-bit.
struct CSessionProgress {
    int step = 0;
    CProgressView view;
    int index = 0;
    int count = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
};

class CSessionFrontEnd
{
  public:
    virtual ~CSessionFrontEnd() = default;

    // Front end's thread; modal. The session (and a worker waiting behind
    // it) waits for the answer.
    virtual CAnswer Ask(const CQuestion& question) = 0;
    // Front end's thread: an SFTP server shows another key than the one
    // trusted for it (question.text says so, host, key type, fingerprint).
    // True only when the user named exactly this key beforehand; the wizard
    // never accepts one.
    virtual bool AcceptChangedHostKey(const CQuestion& question) { return false; }
    // Any thread: call session.Pump() on the front end's thread soon. Calls
    // may be merged; Pump handles everything queued so far.
    virtual void WakeFrontEnd() = 0;
    // Opens an address or document on the desktop (or, without one, tells
    // the user where it is). Every ShellOpen of the process arrives here on
    // the front end's thread while the session lives; a ShellOpen made from
    // inside Open goes to the opener the session replaced (the desktop's).
    virtual bool Open(const wxString& target, EShellVerb verb) = 0;

    // The page's status line ("Please wait: ..."), empty to clear it.
    virtual void ShowStatus(const wxString& text) {}
    // While busy the page's fields and buttons are disabled and the busy
    // cursor is on.
    virtual void SetBusy(bool busy) {}
    // A one-shot timer; when due, the front end calls session.OnTimer().
    virtual void StartTimer(int milliseconds) = 0;
    virtual void StopTimer() = 0;
    // The wizard's buttons during the actions.
    virtual void EnableButton(CActionsFrontEnd::EButton button, bool enable) {}

    // The actions page: a step started (texts as CInstallActions gives
    // them), its progress, the tidy emptied the display.
    virtual void OnStepTexts(int step, const CInstallActions::StepTexts& texts) {}
    virtual void OnProgress(const CSessionProgress& progress) {}
    // A transfer of unknown size is alive (finished false: pulse the
    // gauges) or has ended (true: show them full; the worker pauses a
    // moment so that this can be seen).
    virtual void OnActivity(bool finished) {}
    virtual void OnTidyStarted() {}

    // A phase ended. ok: the front end may go on (the account was accepted,
    // the web server passed, the actions finished). For ACTIONS, ok is
    // false when the user declined a retry (the installation is not
    // complete). For ROLLBACK, ok is false when something could not be
    // removed. message: what was shown or what to end with.
    virtual void OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) = 0;
    // The web server page went back and its clean-up ended: leave backwards.
    virtual void OnWebServerCleanedUp() {}
    // The web server test wants Next pressed again (a login was given).
    virtual void OnWebServerRetry() {}

    // RunAll only. A phase begins; task says in words what runs now
    // ("Checking the account ftp://host/folder/"), empty when nothing is
    // worth a line.
    virtual void OnPhaseStarted(ESessionPhase phase, const wxString& task) {}
    // A configuration task ended, its last report included.
    virtual void OnConfigurationDone(const CConfigTaskResult& result) {}

    // RunAll only. What needs no answer but belongs in the record: what the
    // session found or decided on its own, the summary before the actions,
    // warnings at the end. icon: ICON_INFORMATION or ICON_WARNING.
    virtual void OnNote(const wxString& text, CUserPrompt::EIcon icon) {}
};

class CInstallSession
{
  public:
    // Becomes the process's user prompt, trust prompt and shell opener
    // until it is destroyed. Nothing is started by construction.
    CInstallSession(CInstaller& installer, CSessionFrontEnd& frontEnd);
    ~CInstallSession();
    CInstallSession(const CInstallSession&) = delete;
    CInstallSession& operator=(const CInstallSession&) = delete;

    ESessionPhase Phase() const;

    // Account (remote) or folder (local) page.
    // The page is shown: forget a test left half-way, attach the page.
    void ResetAccount();
    // Next with the fields as typed. True: the page may be left now; false:
    // stay (invalid, or the test runs and OnPhaseEnded(ACCOUNT) follows).
    bool TestAccount(const CAccountFields& fields);
    bool TestLocalFolder(const wxString& typedFolder);
    // Back on the folder page: the folder as Next would store it, without
    // any check.
    void KeepLocalFolder(const wxString& typedFolder);
    // The web server page went back: test again even with unchanged settings.
    void RequestAccountRetest();
    // The web address the account test found (empty when none).
    wxString FoundWebAddress() const;

    // Web server page.
    void ResetWebServer();
    CWebServerTestFlow::ENext TestWebServer(const wxString& typedAddress, bool notRunning);
    // Back pressed with the address as typed (kept as Next would keep it):
    // true to leave now, false when a clean-up runs first
    // (OnWebServerCleanedUp follows).
    bool LeaveWebServerBackwards(const wxString& typedAddress);

    // Actions page.
    void StartActions();
    void LeaveActionsBackwards();
    bool ActionsErrorSeen() const;

    // Exit: pause the running worker while the user is asked, then resume;
    // RollBack stops it and removes what the installation created
    // (OnPhaseEnded(ROLLBACK) follows).
    void SuspendWorker();
    void ResumeWorker();
    void RollBack();
    // A second exit while the rollback runs: stop everything at once.
    void Abandon();

    // The whole road in one go, for a front end without pages: account (or
    // folder), web server (skipped when the package needs none, or with
    // notRunning), actions. Any failure rolls back; OnPhaseEnded(DONE)
    // reports the end with ok and the message to end with, also after
    // RollBack (once the removal ended) and Abandon. Such a front end calls
    // Pump every few hundred milliseconds even when not woken: a phase whose
    // workers all ended without its end (nothing queued, no timer) fails
    // there.
    struct CPlan {
        bool local = false;
        CAccountFields account;
        wxString localFolder;
        // Empty: the address the account test found.
        wxString webAddress;
        bool notRunning = false;
        // The run only rolls back an unfinished earlier installation at the
        // target, and says so when there is none.
        bool rollBackOnly = false;
        // An earlier installation at the target is continued rather than
        // asked about; one that had finished then ends the run.
        bool continueEarlier = false;
    };
    void RunAll(const CPlan& plan);

    // The configuration tool and --config: the application's configuration
    // files fetched (into the files the package lists, see CConfigFileSet)
    // or saved. OnConfigurationDone follows. Not while a phase runs.
    void FetchConfiguration();
    void SaveConfiguration(const std::vector<CConfigFileRecord>& files);

    // Front end's thread: handle the reports queued so far.
    void Pump();
    // The timer of StartTimer is due.
    void OnTimer();
    // Any thread: from now on every question of a worker is answered No at
    // once (e.g. while the program ends).
    void CancelQuestions();

  private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
};
