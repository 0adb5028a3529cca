/*
 * Builds the installation-notes page. A panel holds the shared header, a message, and either a
 * read-only rich text filled with the package's notes or, when the descriptor says the notes are
 * external, a View button that asks the installer core to show them. The page wraps the panel in a
 * sizer so it fills the wizard page and enables Next each time it is shown.
 */
#include "wizard/WizardPage_IntroFile.h"

#include "core/Installer.h"
#include "wizard/MyWizard.h"
#include "wizard/PackageText.h"
#include "wizard/Wizard_Intro_Panel.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

// Window ids for the header, the notes text and the View button; the View handler is bound by
// ID_VIEW.
enum {
    ID_HEADER = 10000,
    ID_TEXT = 10018,
    ID_VIEW = 10020,
};

} // namespace

Wizard_Panel_Intro_File::Wizard_Panel_Intro_File(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      m_wizard(wizard)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);
    CInstaller& installer = wizard->GetInstaller();

    // Created 500 pixels wide so that Wrap(500) below matches the control's own width.
    m_message = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxSize(500, -1));
    column->Add(m_message, 0, wxALL, 5);
    m_text = new wxTextCtrl(this, ID_TEXT, wxEmptyString, wxDefaultPosition, wxSize(-1, 180),
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_WORDWRAP);
    m_text->SetName(_("Installation notes"));
    column->Add(m_text, 1, wxEXPAND | wxALL, 5);
    m_view = new wxButton(this, ID_VIEW, _("View"));
    column->Add(m_view, 0, wxALL, 5);
    // The button is created on both paths but stays hidden unless the notes are external.
    m_view->Hide();

    if (installer.GetDescriptor().AreNotesExternal()) {
        m_message->SetLabel(
            _("\n\nInstallation notes have been provided with this package.\n\nClicking the button "
              "below will allow the notes to be viewed\nand kept open as the installation "
              "proceeds.\n"));
        // The text is detached from the sizer before it is destroyed so that the sizer holds no
        // pointer to it. m_text becomes null, which is what GetNotesText then returns.
        column->Detach(m_text);
        m_text->Destroy();
        m_text = nullptr;
        m_view->Show();
    } else {
        m_message->SetLabel(
            _("Please review the following installation instructions, then click Next to continue."));
        m_text->SetValue(PackageText(installer.GetNotesText()));
    }
    // The message keeps its width; a longer text (or translation) wraps.
    m_message->Wrap(500);
    Layout();

    Bind(wxEVT_BUTTON, &Wizard_Panel_Intro_File::OnView, this, ID_VIEW);
    m_header->SetHeader(_("Introduction"), _("Installation notes"));
}

void Wizard_Panel_Intro_File::OnView(wxCommandEvent&)
{
    // A failure to open the notes is not reported: the wizard goes on.
    m_wizard->GetInstaller().ShowNotes();
}

WizardPage_IntroFile::WizardPage_IntroFile(MyWizard* wizard) : CWizardPage(wizard, PAGE_INTRO_FILE)
{
    m_panel = new Wizard_Panel_Intro_File(this, wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_IntroFile::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_IntroFile::OnPageChanging, this);
}

void WizardPage_IntroFile::OnPageChanged(wxWizardEvent& event)
{
    // Nothing on this page has to be chosen, so Next is enabled on every showing, whatever the
    // previous page left it as.
    m_wizard->EnableNext(true);
    event.Skip();
}

void WizardPage_IntroFile::OnPageChanging(wxWizardEvent& event)
{
    event.Skip();
}
