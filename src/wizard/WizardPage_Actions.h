#pragma once
#include "wizard/WizardPage.h"

class WizardPage_Actions : public CWizardPage
{
  public:
    explicit WizardPage_Actions(MyWizard* wizard);
};
