/*
 * Builds the installation-type page: a remote/local radio pair under the shared header, plus a
 * hidden third button that holds the unchosen state. Next stays off until one of the visible
 * buttons is set. Picking either enables Next, and showing the page again derives Next from them.
 * Leaving the page in either direction writes the choice into the installer core's remote flag
 * and, for a local install, sets the account record's protocol to local.
 */
#include "wizard/WizardPage_Local_Remote.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "wizard/MyWizard.h"
#include "wizard/Wizard_Intro_Panel.h"

#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

enum {
    ID_PANEL = 10042,
    ID_HEADER = 10026,
    ID_BUTTONS = 10025,
    ID_REMOTE = 10004,
    ID_LOCAL = 10005,
};

} // namespace

Wizard_Panel_Local_Remote::Wizard_Panel_Local_Remote(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, ID_PANEL, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER),
      m_wizard(wizard)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);
    column->AddSpacer(10);
    column->Add(
        new wxStaticText(this, wxID_STATIC, _("Select the installation type, then click Next to continue.")),
        0, wxLEFT, 35);

    auto* buttons = new wxPanel(this, ID_BUTTONS);
    auto* buttonColumn = new wxBoxSizer(wxVERTICAL);
    m_remote = new wxRadioButton(buttons, ID_REMOTE, _("Install to a remote machine"), wxDefaultPosition,
                                 wxDefaultSize, wxRB_GROUP);
    m_local = new wxRadioButton(buttons, ID_LOCAL, _("Install to this machine"));
    // GTK keeps one button of a group set; a hidden third one holds "no
    // choice yet", which the page starts with.
    auto* none = new wxRadioButton(buttons, wxID_ANY, wxEmptyString);
    none->Hide();
    none->SetValue(true);
    buttonColumn->Add(m_remote, 0, wxTOP | wxBOTTOM, 8);
    buttonColumn->Add(m_local, 0, wxBOTTOM, 8);
    buttons->SetSizer(buttonColumn);
    // The proportion of 1 lets the button panel take the page's spare height.
    column->Add(buttons, 1, wxEXPAND | wxLEFT, 35);

    Bind(wxEVT_RADIOBUTTON, &Wizard_Panel_Local_Remote::OnTypeChosen, this, ID_REMOTE);
    Bind(wxEVT_RADIOBUTTON, &Wizard_Panel_Local_Remote::OnTypeChosen, this, ID_LOCAL);
    m_header->SetHeader(_("Installation Type"),
                        _("Choose whether to perform a local or remote installation"));
}

void Wizard_Panel_Local_Remote::OnTypeChosen(wxCommandEvent& event)
{
    m_wizard->EnableNext(true);
    event.Skip();
}

WizardPage_Local_Remote::WizardPage_Local_Remote(MyWizard* wizard) : CWizardPage(wizard, PAGE_LOCAL_REMOTE)
{
    m_panel = new Wizard_Panel_Local_Remote(this, wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Local_Remote::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Local_Remote::OnPageChanging, this);
}

bool WizardPage_Local_Remote::IsLocalChosen() const
{
    // A null panel reads as remote.
    return m_panel && m_panel->GetLocalButton()->GetValue();
}

void WizardPage_Local_Remote::OnPageChanged(wxWizardEvent& event)
{
    // Returning to the page keeps an earlier choice, so Next is enabled without a new click. On
    // the first showing only the hidden button is set, so Next stays off.
    const bool chosen = m_panel->GetRemoteButton()->GetValue() || m_panel->GetLocalButton()->GetValue();
    m_wizard->EnableNext(chosen);
    event.Skip();
}

void WizardPage_Local_Remote::OnPageChanging(wxWizardEvent& event)
{
    const bool local = IsLocalChosen();
    // This runs on every page change away from here, backward as well as forward, so the flag
    // matches the buttons as they stand when the page is left.
    m_wizard->GetInstaller().SetRemote(!local);
    // A remote choice leaves the account record's protocol untouched.
    if (local)
        GetAccountRecord().protocol = PROTOCOL_LOCAL;
    event.Skip();
}
