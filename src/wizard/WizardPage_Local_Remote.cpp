#include "wizard/WizardPage_Local_Remote.h"

#include "wizard/MyWizard.h"

WizardPage_Local_Remote::WizardPage_Local_Remote(MyWizard* wizard) : CWizardPage(wizard, PAGE_LOCAL_REMOTE) {}

bool WizardPage_Local_Remote::IsLocalChosen() const
{
    return false;
}
