/*
 * Each time the page is shown, it fills the summary built from the installer core, scrolled to its
 * start, and relabels Next as Install. Going back from the page restores the usual Next label.
 */
#include "wizard/WizardPage_Review.h"

#include "engine/flows/ReviewSummary.h"
#include "wizard/MyWizard.h"
#include "wizard/Wizard_Panel_Review.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

WizardPage_Review::WizardPage_Review(MyWizard* wizard) : CWizardPage(wizard, PAGE_REVIEW)
{
    m_panel = new Wizard_Panel_Review(this, wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Review::FillReview, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Review::OnPageChanging, this);
}

void WizardPage_Review::FillReview(wxWizardEvent& event)
{
    // The toolkit names the Next button after this event; ours comes later.
    CallAfter([this] {
        // The page may have been left before the deferred call runs. In that case the button must
        // keep the label the new page gave it.
        if (m_wizard->GetCurrentPage() != this)
            return;
        if (wxWindow* next = m_wizard->FindWindow(wxID_FORWARD))
            next->SetLabel(_("Install"));
    });
    m_panel->GetSummary()->ChangeValue(BuildReviewSummary(m_wizard->GetInstaller()));
    m_panel->GetSummary()->SetInsertionPoint(0);
    event.Skip();
}

void WizardPage_Review::OnPageChanging(wxWizardEvent& event)
{
    // GetDirection is false when moving back; moving forward from here keeps the Install label.
    if (!event.GetDirection()) {
        if (wxWindow* next = m_wizard->FindWindow(wxID_FORWARD))
            next->SetLabel(_("&Next") + " >");
    }
    event.Skip();
}
