#include "wizard/WizardPage_License.h"

#include "wizard/MyWizard.h"

WizardPage_License::WizardPage_License(MyWizard* wizard) : CWizardPage(wizard, PAGE_LICENSE) {}
