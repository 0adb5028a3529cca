#pragma once
#include "wizard/WizardPage.h"

class WizardPage_Done : public CWizardPage
{
  public:
    explicit WizardPage_Done(MyWizard* wizard);
};
