#pragma once
#include "wizard/WizardPage.h"

class WizardPage_HTTP : public CWizardPage
{
  public:
    explicit WizardPage_HTTP(MyWizard* wizard);
};
