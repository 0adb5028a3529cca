/*
 * Each page asks the wizard for its neighbours only when asked, so the route follows the facts as
 * they stand at that moment.
 */
#include "wizard/WizardPage.h"

#include "wizard/MyWizard.h"

CWizardPage::CWizardPage(MyWizard* wizard, EWizardPage number)
    : wxWizardPageSimple(wizard), m_wizard(wizard), m_number(number)
{
}

wxWizardPage* CWizardPage::GetPrev() const
{
    return m_wizard->GetPage(RoutePrev(m_number, m_wizard->GetRouteFacts()));
}

wxWizardPage* CWizardPage::GetNext() const
{
    return m_wizard->GetPage(RouteNext(m_number, m_wizard->GetRouteFacts()));
}
