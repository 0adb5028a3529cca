#pragma once
// What every page of the wizard shares: the wizard it belongs to, its number
// (EWizardPage, also the help page number) and its neighbours, which the
// navigation rules answer at the moment they are asked. Pages that run an
// engine phase receive the session's reports through the On* hooks; the
// wizard hands each report to the page that is shown.
#include "engine/session/InstallSession.h"
#include "engine/session/WizardRoute.h"

#include <wx/wizard.h>

class MyWizard;

class CWizardPage : public wxWizardPageSimple
{
  public:
    CWizardPage(MyWizard* wizard, EWizardPage number);

    EWizardPage GetNumber() const { return m_number; }
    MyWizard* GetWizard() const { return m_wizard; }

    // The navigation rules (engine/WizardRoute), with the facts gathered now.
    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    // The session's reports while this page is shown (GUI thread).
    virtual void OnSessionStatus(const wxString& text) {}
    virtual void OnSessionBusy(bool busy) {}
    virtual void OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) {}
    virtual void OnSessionStepTexts(int step, const CInstallActions::StepTexts& texts) {}
    virtual void OnSessionProgress(const CSessionProgress& progress) {}
    virtual void OnSessionActivity(bool finished) {}
    virtual void OnSessionTidyStarted() {}
    virtual void OnSessionWebServerCleanedUp() {}
    virtual void OnSessionWebServerRetry() {}
    virtual void OnSessionEnableButton(CActionsFrontEnd::EButton button, bool enable) {}

  protected:
    MyWizard* m_wizard;

  private:
    EWizardPage m_number;
};
