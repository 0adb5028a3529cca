/*
 * Asks for a new folder's name in a small modal form that shows the parent path as a label, a name
 * field, and OK and Cancel buttons. OK, by button or by Enter in the field, trims the typed name
 * and checks it with IsValidNewFolderName. Only a valid name closes the dialog with wxID_OK; an
 * invalid one keeps it open with a message. The caller then reads GetFolderName and GetParentPath.
 */
#include "browserui/FTPBrowserNewDlg.h"

#include "browser/FolderName.h"
#include "state/AccountRecord.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Enter in the name field reaches OnOK because the field is created with wxTE_PROCESS_ENTER.
wxBEGIN_EVENT_TABLE(CFTPBrowserNewDlg, wxDialog)
    EVT_TEXT_ENTER(CFTPBrowserNewDlg::ID_NAME, CFTPBrowserNewDlg::OnOK)
        EVT_BUTTON(CFTPBrowserNewDlg::ID_OK, CFTPBrowserNewDlg::OnOK)
            EVT_BUTTON(CFTPBrowserNewDlg::ID_CANCEL, CFTPBrowserNewDlg::OnCancel) wxEND_EVENT_TABLE()

                CFTPBrowserNewDlg::CFTPBrowserNewDlg(const wxString& name, const wxString& parentPath,
                                                     wxWindow* parent, wxWindowID id, const wxString&,
                                                     const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id,
               GetAccountRecord().protocol == PROTOCOL_SFTP ? _("New SFTP folder") : _("New FTP folder"), pos,
               size, style),
      m_name(name), m_parentPath(parentPath)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_parentLabel = new wxStaticText(this, wxID_STATIC, _("Parent folder:"));
    column->Add(m_parentLabel, 0, wxEXPAND | wxALL, 5);
    auto* nameLabel = new wxStaticText(this, wxID_STATIC, _("New folder name"));
    column->Add(nameLabel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    m_nameField = new wxTextCtrl(this, ID_NAME, name, wxDefaultPosition, wxSize(300, -1), wxTE_PROCESS_ENTER);
    m_nameField->SetName(nameLabel->GetLabel());
    column->Add(m_nameField, 0, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, ID_OK, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 5);
    buttons->Add(new wxButton(this, ID_CANCEL, _("Cancel")), 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(column);
    SetEscapeId(ID_CANCEL);
    // The label is set after SetSizerAndFit, so Fit runs again to size the dialog for the path.
    m_parentLabel->SetLabel(_("Parent folder: ") + m_parentPath);
    Fit();
    Centre();
    m_nameField->SetFocus();
}

wxString CFTPBrowserNewDlg::GetTypedName() const
{
    return m_nameField->GetValue();
}

// The trimmed name is stored before the check, so GetFolderName holds it even when the check
// fails. For example, "  logs " becomes "logs".
void CFTPBrowserNewDlg::OnOK(wxCommandEvent&)
{
    wxString name = m_nameField->GetValue();
    name.Trim(true).Trim(false);
    m_name = name;
    if (!IsValidNewFolderName(m_name)) {
        wxMessageBox(_("Please enter a valid folder name and try again."), _("Setup"),
                     wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    EndModal(wxID_OK);
}

// Reached by the Cancel button and, through SetEscapeId, by Escape.
void CFTPBrowserNewDlg::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
