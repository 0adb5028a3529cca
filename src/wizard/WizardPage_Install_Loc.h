#pragma once
// The local folder page: where on this machine the application goes. Next
// has the session check the folder (create it on request, clear leftovers of
// earlier runs) and prepare it; the page moves on when that has passed.
#include "wizard/WizardPage.h"

class Wizard_Panel_Install_Loc;

class WizardPage_Install_Loc : public CWizardPage
{
  public:
    explicit WizardPage_Install_Loc(MyWizard* wizard);

    Wizard_Panel_Install_Loc* GetPanel() const { return m_panel; }

    void OnSessionBusy(bool busy) override;
    void OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override;

  private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void ResetPage();

    Wizard_Panel_Install_Loc* m_panel;
    // The folder passed its checks: the programmatic Next goes through.
    bool m_accepted = false;
};
