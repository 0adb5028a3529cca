#pragma once
// The review page: a summary of everything the installation will use; its
// Next button reads "Install".
#include "wizard/WizardPage.h"

class Wizard_Panel_Review;

class WizardPage_Review : public CWizardPage
{
  public:
    explicit WizardPage_Review(MyWizard* wizard);

    Wizard_Panel_Review* GetPanel() const { return m_panel; }

  private:
    void FillReview(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);

    Wizard_Panel_Review* m_panel;
};
