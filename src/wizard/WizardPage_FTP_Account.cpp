#include "wizard/WizardPage_FTP_Account.h"

#include "wizard/MyWizard.h"

WizardPage_FTP_Account::WizardPage_FTP_Account(MyWizard* wizard) : CWizardPage(wizard, PAGE_FTP_ACCOUNT) {}
