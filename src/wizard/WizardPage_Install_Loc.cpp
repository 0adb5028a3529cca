#include "wizard/WizardPage_Install_Loc.h"

#include "wizard/MyWizard.h"

WizardPage_Install_Loc::WizardPage_Install_Loc(MyWizard* wizard) : CWizardPage(wizard, PAGE_INSTALL_LOC) {}
