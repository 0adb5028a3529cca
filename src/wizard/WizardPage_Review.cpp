#include "wizard/WizardPage_Review.h"

#include "wizard/MyWizard.h"

WizardPage_Review::WizardPage_Review(MyWizard* wizard) : CWizardPage(wizard, PAGE_REVIEW) {}
