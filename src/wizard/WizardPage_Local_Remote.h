#pragma once
#include "wizard/WizardPage.h"

class WizardPage_Local_Remote : public CWizardPage
{
  public:
    explicit WizardPage_Local_Remote(MyWizard* wizard);
    // The "local" radio button is set.
    bool IsLocalChosen() const;
};
