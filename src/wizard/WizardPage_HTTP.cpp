#include "wizard/WizardPage_HTTP.h"

#include "wizard/MyWizard.h"

WizardPage_HTTP::WizardPage_HTTP(MyWizard* wizard) : CWizardPage(wizard, PAGE_HTTP) {}
