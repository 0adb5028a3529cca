#pragma once
// The window in which the whole installation runs: ten pages over one
// installation session. The wizard is the session's front end: it answers
// the engine's questions with dialogs, runs the session's queued reports on
// the GUI thread and hands them to the page that is shown. It confirms an
// early exit and then undoes what was done, opens help, and draws the side
// and header pictures from the package.
#include "engine/session/InstallSession.h"
#include "engine/session/WizardRoute.h"
#include "state/Target.h"
#include "wizard/StoppableBusyCursor.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <wx/timer.h>
#include <wx/wizard.h>

class CInstaller;
class CPackageDescriptor;
class CWizardPage;
class wxLocale;

class MyWizard : public wxWizard, public CSessionFrontEnd
{
  public:
    MyWizard(wxWindow* parent, CInstaller* installer, CPackageDescriptor* descriptor,
             const std::string& programPath, const std::string& installerPath, bool* runConfigurationTool,
             wxLocale* locale, wxWindowID id = 10000, const wxPoint& pos = wxDefaultPosition);
    ~MyWizard() override;

    // Start-up: lays out and runs from the intro page. True for Finish.
    bool Run();

    CInstaller& GetInstaller() const { return *m_installer; }
    CPackageDescriptor& GetDescriptor() const { return *m_descriptor; }
    CInstallSession& GetSession() { return *m_session; }
    CWizardPage* GetPage(EWizardPage page) const;
    CWizardPage* GetShownPage() const;
    // The package's, the core's and the wizard's facts for the navigation rules.
    CRouteFacts GetRouteFacts() const;

    // Flags the pages share.
    CTarget& GetSelectedInstallation() { return m_selectedInstallation; }
    bool IsPreviousInstallationSelected() const { return m_previousSelected; }
    void SetPreviousInstallationSelected(bool selected) { m_previousSelected = selected; }
    int GetCurrentStep() const { return m_currentStep; }
    void SetCurrentStep(int step) { m_currentStep = step; }
    bool IsErrorSeen() const { return m_errorSeen; }
    void SetErrorSeen(bool seen) { m_errorSeen = seen; }
    bool IsExiting() const { return m_exiting; }
    bool* GetRunConfigurationToolFlag() const { return m_runConfigurationTool; }
    std::string GetProgramPath() const { return m_programPath; }
    std::string GetInstallerPath() const { return m_installerPath; }
    CStoppableBusyCursor& GetBusyCursor() { return m_busyCursor; }

    // The wizard's buttons.
    void EnableBack(bool enable);
    void EnableNext(bool enable);
    void EnableCancel(bool enable);
    // Presses Next (or Back) as the user would, once the current handler returned.
    void PressNext();
    void PressBack();

    // Pictures from the package (empty bitmap when it has none).
    wxBitmap LoadSideBitmap(const wxString& path) const;
    wxBitmap LoadHeaderBitmap(const wxString& path) const;

    // The error dialog of a worker error: offers the error report once per
    // run. True when the user left it with Cancel.
    bool ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer, int code);
    bool SubmitErrorReport(const wxString& message);

    // CSessionFrontEnd
    CAnswer Ask(const CQuestion& question) override;
    CAnswer AskEarlierRun(const CQuestion& question, const wxString& caption);
    void WakeFrontEnd() override;
    bool Open(const wxString& target, EShellVerb verb) override;
    void ShowStatus(const wxString& text) override;
    void SetBusy(bool busy) override;
    void StartTimer(int milliseconds) override;
    void StopTimer() override;
    void EnableButton(CActionsFrontEnd::EButton button, bool enable) override;
    void OnStepTexts(int step, const CInstallActions::StepTexts& texts) override;
    void OnProgress(const CSessionProgress& progress) override;
    void OnActivity(bool finished) override;
    void OnTidyStarted() override;
    void OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override;
    void OnWebServerCleanedUp() override;
    void OnWebServerRetry() override;

    bool ShowPage(wxWizardPage* page, bool goingForward = true) override;

  private:
    void DoCreateControls() override;
    void FocusShownPage();
    void OnWizardCancel(wxWizardEvent& event);
    void OnWizardHelp(wxWizardEvent& event);
    void OnRollbackComplete(wxCommandEvent& event);
    void OnWizardLeftDown(wxMouseEvent& event);
    void OnSessionTimer(wxTimerEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    wxString ProductName() const;

    CInstaller* m_installer;
    CPackageDescriptor* m_descriptor;
    std::string m_programPath;
    std::string m_installerPath;
    bool* m_runConfigurationTool;
    wxLocale* m_locale;
    CTarget m_selectedInstallation;
    bool m_previousSelected = false;
    CStoppableBusyCursor m_busyCursor;
    int m_currentStep = -1;
    bool m_errorSeen = false;
    bool m_exiting = false;
    bool m_reportOffered = false;
    std::array<CWizardPage*, 11> m_pages{};
    std::unique_ptr<CInstallSession> m_session;
    std::atomic<bool> m_pumpQueued{false};
    wxTimer m_sessionTimer;
};
