#include "wizard/WizardPage_Done.h"

#include "wizard/MyWizard.h"

WizardPage_Done::WizardPage_Done(MyWizard* wizard) : CWizardPage(wizard, PAGE_DONE) {}
