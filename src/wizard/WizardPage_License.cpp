/*
 * Builds the licence page: the shared header, the installer core's licence text shown read-only,
 * and an accept/decline radio pair on their own sub-panel. Decline starts set, so Next stays off
 * until the user picks accept. Each radio click then turns Next on or off, and every showing of
 * the page sets Next again from IsAccepted.
 */
#include "wizard/WizardPage_License.h"

#include "core/Installer.h"
#include "wizard/MyWizard.h"
#include "wizard/PackageText.h"
#include "wizard/Wizard_Intro_Panel.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

enum {
    ID_HEADER = 10017,
    ID_TEXT = 10021,
    ID_BUTTONS = 10024,
    ID_ACCEPT = 10000,
    ID_DECLINE = 10001,
};

} // namespace

Wizard_Panel_License::Wizard_Panel_License(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      m_wizard(wizard)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);
    // An 80-pixel minimum height keeps the header band from shrinking while the licence text takes
    // the spare height.
    m_header->SetMinSize(wxSize(100, 80));

    column->Add(
        new wxStaticText(this, wxID_STATIC,
                         _("Please read the following License Agreement. You must agree to the terms before "
                           "continuing.")),
        0, wxALL, 5);
    m_text =
        new wxTextCtrl(this, ID_TEXT, PackageText(wizard->GetInstaller().GetLicenceText()), wxDefaultPosition,
                       wxSize(-1, 160), wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_WORDWRAP);
    m_text->SetName(_("License Agreement"));
    column->Add(m_text, 1, wxEXPAND | wxALL, 5);

    // Giving the pair its own parent panel keeps the group that wxRB_GROUP starts on accept to
    // just these two buttons.
    auto* buttons = new wxPanel(this, ID_BUTTONS);
    auto* buttonColumn = new wxBoxSizer(wxVERTICAL);
    m_accept = new wxRadioButton(buttons, ID_ACCEPT, _("I accept the agreement"), wxDefaultPosition,
                                 wxDefaultSize, wxRB_GROUP);
    m_decline = new wxRadioButton(buttons, ID_DECLINE, _("I do not accept the agreement"));
    // Declined is the starting state, so the user has to act before Next can be used.
    m_decline->SetValue(true);
    buttonColumn->Add(m_accept, 0, wxBOTTOM, 5);
    buttonColumn->Add(m_decline, 0, 0, 0);
    buttons->SetSizer(buttonColumn);
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);

    Bind(wxEVT_RADIOBUTTON, &Wizard_Panel_License::OnAccept, this, ID_ACCEPT);
    Bind(wxEVT_RADIOBUTTON, &Wizard_Panel_License::OnDecline, this, ID_DECLINE);
    m_header->SetHeader(_("License Agreement"), _("Please read the following information before continuing"));
}

bool Wizard_Panel_License::IsAccepted() const
{
    return m_accept->GetValue();
}

void Wizard_Panel_License::OnAccept(wxCommandEvent& event)
{
    // Next follows the click directly. Skipping the event lets other handlers still receive it.
    m_wizard->EnableNext(true);
    event.Skip();
}

void Wizard_Panel_License::OnDecline(wxCommandEvent& event)
{
    m_wizard->EnableNext(false);
    event.Skip();
}

WizardPage_License::WizardPage_License(MyWizard* wizard) : CWizardPage(wizard, PAGE_LICENSE)
{
    m_panel = new Wizard_Panel_License(this, wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_License::OnPageChanged, this);
}

void WizardPage_License::OnPageChanged(wxWizardEvent& event)
{
    // Whoever shows the page, Next follows the agreement as it stands.
    m_wizard->EnableNext(m_panel->IsAccepted());
    event.Skip();
}
