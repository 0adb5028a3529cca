#pragma once
#include "wizard/WizardPage.h"

class WizardPage_Intro : public CWizardPage
{
  public:
    explicit WizardPage_Intro(MyWizard* wizard);
};
