/*
 * Builds the remote account page, a notebook whose FTP tab comes first and SFTP tab second.
 * BuildTab lays out both tabs the same way and stores each tab's control pointers in a Tab record,
 * which callers read through GetTab. The constructor sets the shared account record's protocol to
 * FTP, which matches the tab that starts selected. IsSftpSelected and SelectTab both rely on the
 * tab order fixed here: index 0 is FTP and index 1 is SFTP. Each field is named after its label so
 * that screen readers can announce it.
 */
#include "wizard/Wizard_Panel_FTP_Account.h"

#include "state/AccountRecord.h"
#include "wizard/MyWizard.h"
#include "wizard/Wizard_Intro_Panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

namespace
{

// A label and its field in the login grid: the label comes first, so the
// field follows it in the Tab order and carries its name.
wxTextCtrl* AddField(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindowID id,
                     long style, const wxValidator& validator = wxDefaultValidator)
{
    auto* text = new wxStaticText(parent, wxID_STATIC, label);
    grid->Add(text, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    // The caller passes the style, so the password field gets wxTE_PASSWORD. The validator
    // defaults to none and is only set for the FTP port.
    auto* field = new wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, style, validator);
    field->SetName(label);
    // Proportion 1 with wxEXPAND fills the cell, and the cell only widens if the caller made the
    // field column growable.
    grid->Add(field, 1, wxEXPAND);
    return field;
}

} // namespace

Wizard_Panel_FTP_Account::Wizard_Panel_FTP_Account(wxWindow* parent, MyWizard* wizard)
    : wxPanel(parent, ID_PANEL, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER)
{
    // The FTP tab is added below as the selected page, so the record and the visible tab agree
    // from the start.
    GetAccountRecord().protocol = PROTOCOL_FTP;

    // The header pointer is used on the next line, so BeginPageLayout must have filled it by the
    // time it returns.
    wxBoxSizer* column = BeginPageLayout(this, wizard, &m_header);
    m_header->SetId(ID_HEADER);

    auto* instruction =
        new wxStaticText(this, wxID_STATIC,
                         _("Choose to upload files using an FTP or SFTP connection, enter server "
                           "details and then click Next to begin installation."));
    // Wrapping at 560 pixels keeps the long instruction from widening the whole page.
    instruction->Wrap(560);
    column->Add(instruction, 0, wxLEFT | wxRIGHT | wxTOP, 35);

    m_notebook = new wxNotebook(this, ID_NOTEBOOK);
    // The order of these two AddPage calls sets the indexes that IsSftpSelected and SelectTab
    // test. The true argument makes FTP the first page shown.
    m_notebook->AddPage(BuildTab(false, m_ftp), _("FTP"), true);
    m_notebook->AddPage(BuildTab(true, m_sftp), _("SFTP"), false);
    // Proportion 1 gives the notebook all the height the column has left.
    column->Add(m_notebook, 1, wxEXPAND | wxALL, 35);

    // The initial size is only where the panel starts; the wizard sizes its
    // page area by what the controls need.
    SetMinSize(wxDefaultSize);

    m_header->SetHeader(_("Remote Server Details"),
                        _("Enter the details of your FTP account and install location"));
}

wxPanel* Wizard_Panel_FTP_Account::BuildTab(bool sftp, Tab& tab)
{
    // The tab panel's parent is m_notebook, so the notebook must exist before this is called. The
    // constructor creates it first.
    tab.panel = new wxPanel(m_notebook, sftp ? ID_SFTP_TAB : ID_FTP_TAB);
    auto* column = new wxBoxSizer(wxVERTICAL);

    // The controls of a static box sizer are parented to its static box (loginBox), not to the tab
    // panel.
    auto* login = new wxStaticBoxSizer(wxVERTICAL, tab.panel, sftp ? _("SFTP Login") : _("FTP Login"));
    wxStaticBox* loginBox = login->GetStaticBox();
    // The grid has two columns, a 2-pixel row gap and a 3-pixel column gap. Column 1, the fields,
    // is the one that grows.
    auto* grid = new wxFlexGridSizer(2, 2, 3);
    grid->AddGrowableCol(1);
    tab.host = AddField(loginBox, grid, sftp ? _("SFTP server address:") : _("FTP server address:"),
                        sftp ? ID_SFTP_HOST : ID_FTP_HOST, 0);
    tab.userName = AddField(loginBox, grid, sftp ? _("SFTP username:") : _("FTP username:"),
                            sftp ? ID_SFTP_USER : ID_FTP_USER, 0);
    tab.password = AddField(loginBox, grid, sftp ? _("SFTP password:") : _("FTP password:"),
                            sftp ? ID_SFTP_PASSWORD : ID_FTP_PASSWORD, wxTE_PASSWORD);
    // Only the FTP port gets wxFILTER_NUMERIC, which limits typing to numeric characters.
    if (sftp)
        tab.port = AddField(loginBox, grid, _("SFTP port:"), ID_SFTP_PORT, 0);
    else
        tab.port =
            AddField(loginBox, grid, _("FTP port:"), ID_FTP_PORT, 0, wxTextValidator(wxFILTER_NUMERIC));
    // ChangeValue fills in the well-known default ports, 22 for SFTP and 21 for FTP, without
    // raising a text event.
    tab.port->ChangeValue(sftp ? "22" : "21");
    login->Add(grid, 0, wxEXPAND | wxALL, 5);
    // The checkbox exists only on the FTP tab. On the SFTP tab requireTls stays nullptr, so any
    // reader must test it first.
    if (!sftp) {
        tab.requireTls = new wxCheckBox(loginBox, ID_FTP_REQUIRE_TLS, _("Require encryption (TLS)"));
        tab.requireTls->SetToolTip(_("Refuse a server that cannot encrypt the login and the files, "
                                     "before the password is sent."));
        login->Add(tab.requireTls, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    }
    column->Add(login, 0, wxEXPAND | wxALL, 5);

    auto* location = new wxStaticBoxSizer(wxVERTICAL, tab.panel,
                                          sftp ? _("Install location on SFTP server")
                                               : _("Install location on FTP server"));
    wxStaticBox* locationBox = location->GetStaticBox();
    auto* first = new wxBoxSizer(wxHORIZONTAL);
    // The label starts with an empty name between the quotes. The Tab record exposes it so its
    // text can be replaced.
    tab.description =
        new wxStaticText(locationBox, wxID_STATIC,
                         wxString::Format(_("This installer will create a folder called '%s'"), wxString()));
    first->Add(tab.description, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    tab.change = new wxButton(locationBox, sftp ? ID_SFTP_CHANGE : ID_FTP_CHANGE, _("Change..."));
    first->Add(tab.change, 0, wxALIGN_CENTER_VERTICAL);
    location->Add(first, 0, wxEXPAND | wxALL, 5);

    // A second flex grid keeps the folder label and its field aligned. The field and the Browse
    // button share a nested horizontal row in the grown column.
    auto* folderRow = new wxFlexGridSizer(2, 2, 3);
    folderRow->AddGrowableCol(1);
    auto* label = new wxStaticText(locationBox, wxID_STATIC, _("Upload files into folder:"));
    label->SetToolTip(_("This folder on the FTP server will contain the package folder.\nAn example might be "
                        "'public_html'."));
    folderRow->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    auto* fieldRow = new wxBoxSizer(wxHORIZONTAL);
    tab.folder = new wxTextCtrl(locationBox, sftp ? ID_SFTP_FOLDER : ID_FTP_FOLDER);
    // Like the login fields, the folder field is named after its label for screen readers.
    tab.folder->SetName(label->GetLabel());
    fieldRow->Add(tab.folder, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    tab.browse = new wxButton(locationBox, sftp ? ID_SFTP_BROWSE : ID_FTP_BROWSE, _("Browse..."));
    fieldRow->Add(tab.browse, 0, wxALIGN_CENTER_VERTICAL);
    folderRow->Add(fieldRow, 1, wxEXPAND);
    location->Add(folderRow, 0, wxEXPAND | wxALL, 5);
    column->Add(location, 0, wxEXPAND | wxALL, 5);

    tab.status = new wxStaticText(tab.panel, wxID_STATIC, "xx");
    column->Add(tab.status, 0, wxEXPAND | wxALL, 35);

    // The tab panel takes ownership of the sizer and lays out its column with it.
    tab.panel->SetSizer(column);
    return tab.panel;
}

bool Wizard_Panel_FTP_Account::IsSftpSelected() const
{
    // Only index 1 counts as SFTP. Any other value, including wxNOT_FOUND when no page is
    // selected, reads as FTP.
    return m_notebook->GetSelection() == 1;
}

// False maps to index 0 and true to index 1, the same mapping IsSftpSelected reads back.
void Wizard_Panel_FTP_Account::SelectTab(bool sftp)
{
    // No tab event: the caller has set the protocol already.
    m_notebook->ChangeSelection(sftp ? 1 : 0);
}
