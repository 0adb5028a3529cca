#include "wizard/WizardPage_Actions.h"

#include "wizard/MyWizard.h"

WizardPage_Actions::WizardPage_Actions(MyWizard* wizard) : CWizardPage(wizard, PAGE_ACTIONS) {}
