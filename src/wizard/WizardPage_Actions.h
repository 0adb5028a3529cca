#pragma once
// The actions page: runs the installation (upload or local copy, loaders,
// post-install script, tidy) through the session and shows what is being
// done. When the chain has ended it moves on to the done page by itself.
//
// Progress may arrive thousands of times a second; the page keeps what it
// should show in a model, and writes it to the windows at most ten times a
// second, each text only when it changed.
#include "wizard/WizardPage.h"

#include <cstdint>
#include <wx/timer.h>

class Wizard_Panel_Actions;
class wxStaticText;

class WizardPage_Actions : public CWizardPage
{
  public:
    explicit WizardPage_Actions(MyWizard* wizard);
    ~WizardPage_Actions() override;

    Wizard_Panel_Actions* GetPanel() const { return m_panel; }

    void OnSessionStepTexts(int step, const CInstallActions::StepTexts& texts) override;
    void OnSessionProgress(const CSessionProgress& progress) override;
    void OnSessionActivity(bool finished) override;
    void OnSessionTidyStarted() override;

    // How often the gauges have been pulsed while this page was shown.
    int GetPulseCount() const { return m_pulseCount; }
    void OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override;

  private:
    // What the page should show of the values that change with progress.
    struct Display {
        wxString task;
        wxString fileCaption;
        wxString file;
        wxString speed;
        wxString elapsed;
        wxString remaining;
        wxString itemBytes;
        wxString overallBytes;
        int itemGauge = 0;
        int overallGauge = 0;
        // A transfer of unknown size runs: the gauges pulse instead of
        // showing the values above.
        bool pulsing = false;
    };

    void OnActionsShown(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnFlushTimer(wxTimerEvent& event);
    // Writes the display to the windows, what changed only.
    void Flush();
    // Flushes now, or soon when the last flush was a moment ago.
    void FlushSoon();
    void SetTimeRowsEnabled(bool enable);
    void ResetCaptions();
    void ZeroGauges();

    Wizard_Panel_Actions* m_panel;
    Display m_display;
    wxTimer m_flushTimer;
    int64_t m_lastFlushMs = 0;
    // Activity arrived since the last flush: pulse once more.
    bool m_pulseDue = false;
    // The gauges show a pulse, not their value.
    bool m_gaugesPulsed = false;
    int m_pulseCount = 0;
};
