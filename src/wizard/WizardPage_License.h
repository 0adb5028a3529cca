#pragma once
#include "wizard/WizardPage.h"

class WizardPage_License : public CWizardPage
{
  public:
    explicit WizardPage_License(MyWizard* wizard);
};
