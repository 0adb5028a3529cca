/*
 * Builds the contact form in code: a framed text above a two-column grid of labelled name, e-mail
 * and telephone fields, then Send and Cancel on a right-aligned row. The constructor lays the
 * controls out first and only then sets the default button, focus and size, because FindWindow and
 * m_name need the controls to exist. Send copies the three trimmed values into the contact record
 * and closes with OK. Cancel closes without touching the record.
 */
#include "reporting/ContactDetailsDlg.h"

#include "core/TrimField.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CContactDetailsDlg::CContactDetailsDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                                       const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    CreateControls();
    // Escape and the close box act as the Cancel button, and Send counts as the affirmative
    // button.
    SetEscapeId(ID_CANCEL);
    SetAffirmativeId(ID_SEND);
    static_cast<wxButton*>(FindWindow(ID_SEND))->SetDefault();
    m_name->SetFocus();
    // Fit sizes the dialog to its controls, and SetSizeHints keeps it from being shrunk below that
    // size.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
}

void CContactDetailsDlg::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Contact Details"));
    column->Add(box, 1, wxEXPAND | wxALL, 10);
    wxWindow* area = box->GetStaticBox();
    box->Add(
        new wxStaticText(area, wxID_STATIC,
                         _("Please enter any contact details we can use to reach you with regard to this "
                           "installation. \nInformation will not be used for any other purpose without your "
                           "consent.")),
        0, wxALL, 5);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    // Only the field column grows, so the labels keep their width when the dialog widens.
    grid->AddGrowableCol(1, 1);
    box->Add(grid, 0, wxEXPAND | wxALL, 5);
    // Each label is created right before its field, which it names.
    auto addField = [&](int fieldId, const wxString& label, int width) {
        grid->Add(new wxStaticText(area, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* field = new wxTextCtrl(area, fieldId, wxEmptyString, wxDefaultPosition, wxSize(width, -1));
        // The field's name is its label without the mnemonic and the text from the last colon on,
        // so "Email:" gives "Email".
        field->SetName(wxStripMenuCodes(label).BeforeLast(':'));
        grid->Add(field, 1, wxEXPAND);
        return field;
    };
    m_name = addField(ID_NAME, _("Name:"), 130);
    // A width of -1 takes the default width; the growable column and wxEXPAND still line this
    // field up with the name field.
    m_email = addField(ID_EMAIL, _("Email:"), -1);
    m_telephone = addField(ID_TELEPHONE, _("Telephone:"), -1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    row->Add(new wxButton(this, ID_SEND, _("Send")), 0, wxALL, 5);
    row->Add(new wxButton(this, ID_CANCEL, _("Cancel")), 0, wxALL, 5);

    Bind(wxEVT_BUTTON, &CContactDetailsDlg::OnSend, this, ID_SEND);
    Bind(wxEVT_BUTTON, &CContactDetailsDlg::OnCancel, this, ID_CANCEL);
}

void CContactDetailsDlg::OnSend(wxCommandEvent&)
{
    // Leading and trailing spaces and unprintable characters are dropped, so a field holding only
    // spaces is stored as empty.
    m_contact.name = TrimField(m_name->GetValue());
    m_contact.email = TrimField(m_email->GetValue());
    m_contact.telephone = TrimField(m_telephone->GetValue());
    EndModal(wxID_OK);
}

void CContactDetailsDlg::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
