#pragma once
#include "wizard/WizardPage.h"

class WizardPage_FTP_Account : public CWizardPage
{
  public:
    explicit WizardPage_FTP_Account(MyWizard* wizard);
};
