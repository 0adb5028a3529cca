#pragma once
#include "wizard/WizardPage.h"

class WizardPage_Review : public CWizardPage
{
  public:
    explicit WizardPage_Review(MyWizard* wizard);
};
