#pragma once
#include "wizard/WizardPage.h"

class WizardPage_IntroFile : public CWizardPage
{
  public:
    explicit WizardPage_IntroFile(MyWizard* wizard);
};
