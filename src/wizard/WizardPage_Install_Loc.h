#pragma once
#include "wizard/WizardPage.h"

class WizardPage_Install_Loc : public CWizardPage
{
  public:
    explicit WizardPage_Install_Loc(MyWizard* wizard);
};
