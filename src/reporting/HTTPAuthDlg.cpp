/*
 * Builds the login dialog through one private routine that both constructors call. The first
 * constructor takes the product name and stored web login from the descriptor and the installer;
 * the second takes them directly, along with an optional prompt. The mode decides whether the user
 * name can be edited and, together with the given user name, which field gets the focus. OK, or
 * Enter in the password field, copies both fields into the public members and ends the dialog with
 * OK. Cancel ends it without copying.
 */
#include "reporting/HTTPAuthDlg.h"

#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

CHTTPAuthDlg::CHTTPAuthDlg(wxWindow* parent, CInstaller* installer, CPackageDescriptor* descriptor, int mode,
                           wxWindowID id, const wxString&, const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, wxEmptyString, pos, size, style)
{
    // A null descriptor or installer leaves the product name or the login empty. The prompt is
    // always empty here, so the mode's own text is shown.
    Build(descriptor ? FromAnsi(descriptor->GetProductName()) : wxString(), mode,
          installer ? installer->GetWebUserName() : wxString(),
          installer ? installer->GetWebPassword() : wxString(), wxEmptyString);
}

CHTTPAuthDlg::CHTTPAuthDlg(wxWindow* parent, const wxString& productName, int mode, const wxString& userName,
                           const wxString& password, const wxString& prompt)
    : wxDialog(parent, ID_DIALOG, wxEmptyString, wxDefaultPosition, wxSize(400, 300),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    Build(productName, mode, userName, password, prompt);
}

void CHTTPAuthDlg::Build(const wxString& productName, int mode, const wxString& userName,
                         const wxString& password, const wxString& prompt)
{
    // " Setup" is translated with its leading space.
    SetTitle(productName + wxGetTranslation(" Setup"));

    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, _("Login Details"));
    column->Add(box, 1, wxEXPAND | wxALL, 10);
    wxWindow* area = box->GetStaticBox();

    wxString promptText = prompt;
    // The web-login text is used only for MODE_WEB_LOGIN; every other mode gets the FTP password
    // text.
    if (promptText.empty()) {
        promptText =
            mode == MODE_WEB_LOGIN
                ? _("Authorization is required to obtain access to this web site.\nPlease enter a username "
                    "and password below, then click OK\nto proceed.")
                : _("Please enter the password for this FTP account,\nthen click OK to proceed.");
    }
    m_prompt = new wxStaticText(area, wxID_STATIC, wxEmptyString);
    // SetLabelText shows an "&" in a given prompt as it is instead of turning it into a mnemonic.
    m_prompt->SetLabelText(promptText);
    box->Add(m_prompt, 0, wxALL, 5);

    // Labels come right before their fields, which they name.
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1, 1);
    box->Add(grid, 0, wxEXPAND | wxALL, 5);
    grid->Add(new wxStaticText(area, wxID_STATIC, _("Username:")), 0, wxALIGN_CENTER_VERTICAL);
    m_userField = new wxTextCtrl(area, ID_USER, userName, wxDefaultPosition, wxSize(150, -1));
    m_userField->SetName(_("Username"));
    grid->Add(m_userField, 1, wxEXPAND);
    grid->Add(new wxStaticText(area, wxID_STATIC, _("Password:")), 0, wxALIGN_CENTER_VERTICAL);
    // wxTE_PROCESS_ENTER makes Enter in this field send wxEVT_TEXT_ENTER, which is bound to OnOK
    // below, so Enter confirms the login.
    m_passwordField = new wxTextCtrl(area, ID_PASSWORD, password, wxDefaultPosition, wxSize(150, -1),
                                     wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    m_passwordField->SetName(_("Password"));
    grid->Add(m_passwordField, 1, wxEXPAND);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    auto* ok = new wxButton(this, ID_OK, _("OK"));
    row->Add(ok, 0, wxALL, 5);
    row->Add(new wxButton(this, ID_CANCEL, _("Cancel")), 0, wxALL, 5);

    // In every mode other than web login, the user name can be selected but not changed, and it
    // takes the button-face colour so that it looks read-only.
    if (mode != MODE_WEB_LOGIN) {
        m_userField->SetEditable(false);
        m_userField->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    }

    Bind(wxEVT_BUTTON, &CHTTPAuthDlg::OnOK, this, ID_OK);
    Bind(wxEVT_BUTTON, &CHTTPAuthDlg::OnCancel, this, ID_CANCEL);
    // Bound on the field itself, so only Enter typed in the password field confirms the dialog.
    m_passwordField->Bind(wxEVT_TEXT_ENTER, &CHTTPAuthDlg::OnOK, this);
    SetEscapeId(ID_CANCEL);
    SetAffirmativeId(ID_OK);
    ok->SetDefault();
    // The field to type into first: the password when the user is known.
    if (mode != MODE_WEB_LOGIN || !userName.empty())
        m_passwordField->SetFocus();
    else
        m_userField->SetFocus();

    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
}

void CHTTPAuthDlg::OnOK(wxCommandEvent&)
{
    // Only this handler fills m_user and m_password; after Cancel they keep whatever they held
    // before.
    m_user = m_userField->GetValue();
    m_password = m_passwordField->GetValue();
    EndModal(wxID_OK);
}

void CHTTPAuthDlg::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
