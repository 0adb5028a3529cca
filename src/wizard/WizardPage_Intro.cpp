#include "wizard/WizardPage_Intro.h"

#include "wizard/MyWizard.h"

WizardPage_Intro::WizardPage_Intro(MyWizard* wizard) : CWizardPage(wizard, PAGE_INTRO) {}
