#pragma once
// The actions chain of an installation: the package upload (or the local
// copy), its permissions, the loaders with their retries and method switch,
// the post-install script and the tidy of the work folder, each link started
// by the completion report of the one before. Upload errors offer a retry of
// the whole task; a server that refuses more connections gets half as many
// on the next try, silently, until one is left.
//
// The reports arrive on worker threads; the front end hands them to this
// class on its own thread (wizard: queued events; unattended installer: the
// engine event queue), in the order they were reported.
#include "engine/flows/ActionsProgress.h"

#include <cstdint>
#include <wx/string.h>

class CInstaller;
class CInstallerListener;
class CTaskStarter;
class CActionsFrontEnd;

class CInstallActions
{
  public:
    // listener: the front end's listener, attached to the core on Start so
    // that it receives the workers' reports.
    CInstallActions(CInstaller& installer, CTaskStarter& starter, CActionsFrontEnd& frontEnd,
                    CInstallerListener* listener);

    // The actions page is shown: starts the upload or the local copy.
    void Start(int64_t nowMs);
    // Leaving backwards: the running task stops.
    void GoBack();

    // What the page shows for a step start: the task and file texts (empty:
    // keep the shown text) and whether the file text is emptied.
    struct StepTexts {
        wxString task;
        wxString file;
        bool clearFile = false;
    };
    StepTexts OnStepStarted(int step, int64_t nowMs);
    // Also hands the measured speed to the upload pool.
    CProgressView OnProgress(const CProgressReport& report, int64_t nowMs);
    void OnStepCompleted(int step, const wxString& result);
    void OnStepError(int step, int code, const wxString& message, bool offerReport, bool waitForAnswer);

    bool IsFinished() const { return m_finished; }
    bool ErrorSeen() const { return m_errorSeen; }
    int CurrentStep() const { return m_progress.CurrentStep(); }
    int LoaderAttempts() const { return m_loaderAttempts; }
    // The last error shown, for a front end that ends with it.
    const wxString& LastError() const { return m_lastError; }

  private:
    void StartUpload();
    void RunTidy();
    void Finish();
    void OnLoaderError(int code, const wxString& message, bool offerReport, bool waitForAnswer);
    void LoaderAttemptFailed(int code);
    void OnConnectionLimit(int code, const wxString& message);
    void OnPermissionError(const wxString& message);
    bool IsSftp() const;

    CInstaller& m_installer;
    CTaskStarter& m_starter;
    CActionsFrontEnd& m_frontEnd;
    CInstallerListener* m_listener;
    CActionsProgress m_progress;
    int m_loaderAttempts = 0;
    bool m_errorSeen = false;
    bool m_finished = false;
    // A loader question was answered with Cancel; until the task's own
    // follow-up report (or the end of its reports) arrives, the next attempt
    // is not decided.
    bool m_awaitingLoaderOutcome = false;
    wxString m_lastError;
};
