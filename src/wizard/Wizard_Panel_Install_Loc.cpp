/*
 * Builds the local install location page: a description of the package folder with a Change
 * button, and the target folder field with a Browse button. Two flags decide, through
 * ApplyEditable, what may be changed: m_fixed for a saved folder and m_busy while the folder is
 * being checked. UpdateFolderTexts rewrites the description and shows or hides Change from the
 * installer's and descriptor's folder names. Typing into the folder turns Next on or off through
 * the wizard. SetFolder uses ChangeValue and raises no text event, while Browse uses SetValue and
 * does.
 */
#include "wizard/Wizard_Panel_Install_Loc.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "wizard/MyWizard.h"
#include "wizard/PackageFolderDialog.h"
#include "wizard/Wizard_Intro_Panel.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// The wizard pointer is kept for the installer, the descriptor and EnableNext, so the wizard must
// outlive the page.
Wizard_Panel_Install_Loc::Wizard_Panel_Install_Loc(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, ID_PANEL, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER),
      m_wizard(wizard)
{
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);

    column->Add(new wxStaticText(this, wxID_STATIC, _("Choose the install location on this computer")), 0,
                wxLEFT | wxRIGHT | wxTOP, 35);

    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Install location on this computer"));
    wxStaticBox* box = group->GetStaticBox();
    column->Add(group, 0, wxEXPAND | wxALL, 35);

    auto* first = new wxBoxSizer(wxHORIZONTAL);
    m_description = new wxStaticText(
        box, wxID_STATIC, wxString::Format(_("This installer will create a folder called '%s'"), wxString()));
    first->Add(m_description, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    m_change = new wxButton(box, ID_CHANGE, _("Change..."));
    first->Add(m_change, 0, wxALIGN_CENTER_VERTICAL);
    group->Add(first, 0, wxEXPAND | wxALL, 5);

    // The grid has two columns, an 8-pixel row gap and a 3-pixel column gap.
    auto* grid = new wxFlexGridSizer(2, 8, 3);
    grid->AddGrowableCol(1);
    auto* label = new wxStaticText(box, wxID_STATIC, _("Install files into folder:"));
    label->SetToolTip(_("This folder on the FTP server will contain the package folder.\nAn example might be "
                        "'public_html'."));
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The field starts 120 pixels wide and widens with the grid's growable column.
    m_folder = new wxTextCtrl(box, ID_FOLDER, wxString(), wxDefaultPosition, wxSize(120, -1));
    m_folder->SetName(label->GetLabel());
    row->Add(m_folder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    m_browse = new wxButton(box, ID_BROWSE, _("Browse..."));
    row->Add(m_browse, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(row, 1, wxEXPAND);
    group->Add(grid, 0, wxEXPAND | wxALL, 5);

    // The controls sit inside the static box, but their command events rise to this panel, so the
    // bindings are made here by ID.
    Bind(wxEVT_BUTTON, &Wizard_Panel_Install_Loc::OnChangePackageFolder, this, ID_CHANGE);
    Bind(wxEVT_TEXT, &Wizard_Panel_Install_Loc::OnFolderText, this, ID_FOLDER);
    Bind(wxEVT_BUTTON, &Wizard_Panel_Install_Loc::OnBrowseFolder, this, ID_BROWSE);

    // The initial size is only where the panel starts; the wizard sizes its
    // page area by what the controls need.
    SetMinSize(wxDefaultSize);

    m_header->SetHeader(_("Specify Install Location"), _("Where should the files be installed?"));
}

wxString Wizard_Panel_Install_Loc::GetFolder() const
{
    return m_folder->GetValue();
}

void Wizard_Panel_Install_Loc::SetFolder(const wxString& folder)
{
    // Programmatic: Next is the page's business here, not the text event's.
    m_folder->ChangeValue(folder);
}

bool Wizard_Panel_Install_Loc::HasFolder() const
{
    // The value is copied first because Trim changes its string in place.
    wxString folder = m_folder->GetValue();
    // After trimming both ends, a field holding only spaces counts as empty. For example, "   "
    // gives false and " www " gives true.
    return !folder.Trim(true).Trim(false).empty();
}

void Wizard_Panel_Install_Loc::SetFolderFixed(bool fixed)
{
    m_fixed = fixed;
    ApplyEditable();
}

void Wizard_Panel_Install_Loc::SetBusy(bool busy)
{
    m_busy = busy;
    ApplyEditable();
}

void Wizard_Panel_Install_Loc::ApplyEditable()
{
    // Either flag locks the folder and Browse, but only m_busy disables Change. For example,
    // fixed=true and busy=false gives a read-only field, Browse off and Change still on.
    const bool editable = !m_fixed && !m_busy;
    m_folder->SetEditable(editable);
    // SetEditable alone does not grey the field, so its background switches to the button face
    // colour while it is locked. Refresh repaints it.
    m_folder->SetBackgroundColour(
        wxSystemSettings::GetColour(editable ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
    m_folder->Refresh();
    m_browse->Enable(editable);
    m_change->Enable(!m_busy);
}

void Wizard_Panel_Install_Loc::UpdateFolderTexts()
{
    const wxString name = m_wizard->GetInstaller().GetPackageFolderName();
    const CPackageDescriptor& descriptor = m_wizard->GetDescriptor();
    // Change is offered when the descriptor allows a new name, with one exception below.
    bool offerChange = descriptor.FolderNameMayChange();
    wxString text;
    if (name.empty()) {
        text = _("This installer will save files and folders into the location specified below.");
        // With both names empty there is no folder to rename, so Change is hidden even when the
        // descriptor allows a change.
        if (descriptor.GetPackageFolderName().empty())
            offerChange = false;
    } else {
        text = wxString::Format(_("This installer will create an install folder called '%s'"), name);
    }
    m_change->Show(offerChange);
    m_description->SetLabel(text);
    // Layout runs again because the label's length and the button's visibility may both have
    // changed.
    Layout();
}

void Wizard_Panel_Install_Loc::OnChangePackageFolder(wxCommandEvent&)
{
    ChangePackageFolder(this, m_wizard->GetInstaller());
    // Whatever ChangePackageFolder did to the installer, the description is re-read from it
    // afterwards.
    UpdateFolderTexts();
}

void Wizard_Panel_Install_Loc::OnFolderText(wxCommandEvent&)
{
    // While busy, the Next button is left as the checking code set it.
    if (!m_busy)
        m_wizard->EnableNext(HasFolder());
}

void Wizard_Panel_Install_Loc::OnBrowseFolder(wxCommandEvent&)
{
    wxDirDialog chooser(this, _("Select a directory"), wxString(),
                        wxDD_DEFAULT_STYLE | wxRESIZE_BORDER | wxCAPTION | wxSYSTEM_MENU);
    // On Cancel the field keeps its text.
    if (chooser.ShowModal() != wxID_OK)
        return;
    // SetValue, not ChangeValue: the text event updates Next.
    m_folder->SetValue(chooser.GetPath());
}
