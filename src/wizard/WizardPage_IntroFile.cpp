#include "wizard/WizardPage_IntroFile.h"

#include "wizard/MyWizard.h"

WizardPage_IntroFile::WizardPage_IntroFile(MyWizard* wizard) : CWizardPage(wizard, PAGE_INTRO_FILE) {}
