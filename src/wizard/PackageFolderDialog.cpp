/*
 * Shows a modal dialog for editing the package folder name and lets the dialog close only when the
 * trimmed name passes validation. ChangePackageFolder opens it with the installer's current name
 * and, after OK, writes the accepted name to both the installer and the account record.
 */
#include "wizard/PackageFolderDialog.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"

#include "core/PackageFolderName.h"
#include "core/TrimField.h"
#include "resources/ProgramIcon.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

Package_Folder_Dialog::Package_Folder_Dialog(const wxString& initialName, wxWindow* parent, wxWindowID id,
                                             const wxString& title, const wxPoint& pos, const wxSize& size,
                                             long style)
    : wxDialog(parent, id, title.empty() ? _("Package Folder") : title, pos, size, style), m_name(initialName)
{
    UseProgramIcon(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    // The label comes right before the field it names.
    column->Add(new wxStaticText(this, wxID_STATIC, _("Package folder name")), 0, wxLEFT | wxRIGHT | wxTOP,
                10);
    column->AddSpacer(5);
    m_field = new wxTextCtrl(this, ID_NAME, initialName);
    // The window name matches the label text, so the field can still be named when no label
    // precedes it.
    m_field->SetName(_("Package folder name"));
    column->Add(m_field, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    column->AddStretchSpacer(1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_RIGHT | wxALL, 5);
    auto* ok = new wxButton(this, ID_OK, _("OK"));
    row->Add(ok, 0, wxALL, 5);
    row->Add(new wxButton(this, ID_CANCEL, _("Cancel")), 0, wxALL, 5);
    // OK is the Enter default, and the escape and affirmative ids send Escape and the affirmative
    // action to the bound handlers.
    ok->SetDefault();
    SetEscapeId(ID_CANCEL);
    SetAffirmativeId(ID_OK);
    Bind(wxEVT_BUTTON, &Package_Folder_Dialog::OnOK, this, ID_OK);
    Bind(wxEVT_BUTTON, &Package_Folder_Dialog::OnCancel, this, ID_CANCEL);

    // Focusing and selecting the field lets the user type a new name over the old one at once.
    m_field->SetFocus();
    m_field->SelectAll();
    // The dialog keeps the size it is given, unless its contents need more.
    SetMinSize(GetSizer()->GetMinSize());
    SetSize(size.GetWidth(), size.GetHeight());
    Layout();
    Centre();
}

void Package_Folder_Dialog::OnOK(wxCommandEvent&)
{
    // The value is trimmed before it is validated, and the trimmed form is what gets stored.
    wxString name = TrimField(m_field->GetValue());
    if (!ValidatePackageFolderName(name)) {
        wxMessageBox(_("Please enter a valid name for the package folder.\n") +
                         _("The name can be empty or a short string such as 'my_folder'."),
                     _("Validation Error"), wxOK | wxICON_EXCLAMATION, this);
        // On an invalid name the dialog stays open with the field focused, and m_name keeps its
        // earlier value.
        m_field->SetFocus();
        return;
    }
    m_name = name;
    EndModal(wxID_OK);
}

void Package_Folder_Dialog::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}

void ChangePackageFolder(wxWindow* parent, CInstaller& installer)
{
    Package_Folder_Dialog dialog(installer.GetPackageFolderName(), parent, Package_Folder_Dialog::ID_DIALOG,
                                 _("Package Folder"));
    // Cancel leaves both the installer and the account record unchanged.
    if (dialog.ShowModal() != wxID_OK)
        return;
    // The same accepted name goes to the installer and to the account record.
    installer.SetPackageFolderName(dialog.GetFolderName());
    GetAccountRecord().packageFolderName = dialog.GetFolderName();
}
