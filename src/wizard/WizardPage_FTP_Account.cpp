/*
 * Runs the remote-account page, which has an FTP tab and an SFTP tab, each with host, user,
 * password, port and folder fields backed by the shared account record. Entering the page loads
 * the record into the tabs. Next runs either the session's account test or, in configure mode, a
 * password check on its own thread, and the page change is vetoed until a pass sets m_passed and
 * Next is pressed again. Session reports set m_busy, which locks the fields and the wizard
 * buttons. A saved installation fixes the account and leaves only the password editable.
 */
#include "wizard/WizardPage_FTP_Account.h"

#include "browserui/FTPBrowserDlg.h"
#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "wizard/MyWizard.h"
#include "wizard/PackageFolderDialog.h"
#include "wizard/PackageText.h"
#include "wizard/Wizard_Intro_Panel.h"
#include "wizard/Wizard_Panel_FTP_Account.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

// Read-only fields also take the button-face colour, so they look locked.
void SetFieldEditable(wxTextCtrl* field, bool editable)
{
    field->SetEditable(editable);
    field->SetBackgroundColour(
        wxSystemSettings::GetColour(editable ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
    field->Refresh();
}

void SetLabelIfChanged(wxStaticText* label, const wxString& text)
{
    // Skips unchanged labels, so repeated status reports do not relabel the control.
    if (label->GetLabel() != text)
        label->SetLabel(text);
}

} // namespace

WizardPage_FTP_Account::WizardPage_FTP_Account(MyWizard* wizard) : CWizardPage(wizard, PAGE_FTP_ACCOUNT)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_panel = new Wizard_Panel_FTP_Account(this, wizard);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_FTP_Account::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_FTP_Account::OnPageChanging, this);
    Bind(wxEVT_WIZARD_PAGE_SHOWN, &WizardPage_FTP_Account::OnPageShown, this);
    m_panel->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &WizardPage_FTP_Account::OnProtocolTab, this,
                  Wizard_Panel_FTP_Account::ID_NOTEBOOK);
    m_panel->Bind(wxEVT_BUTTON, &WizardPage_FTP_Account::OnChangePackageFolder, this,
                  Wizard_Panel_FTP_Account::ID_FTP_CHANGE);
    m_panel->Bind(wxEVT_BUTTON, &WizardPage_FTP_Account::OnChangePackageFolder, this,
                  Wizard_Panel_FTP_Account::ID_SFTP_CHANGE);
    m_panel->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowseRemote(false); },
        Wizard_Panel_FTP_Account::ID_FTP_BROWSE);
    m_panel->Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowseRemote(true); },
        Wizard_Panel_FTP_Account::ID_SFTP_BROWSE);
    m_panel->Bind(wxEVT_CHECKBOX, &WizardPage_FTP_Account::OnRequireTls, this,
                  Wizard_Panel_FTP_Account::ID_FTP_REQUIRE_TLS);
}

WizardPage_FTP_Account::~WizardPage_FTP_Account()
{
    // A std::thread that is still joinable must not be destroyed, so a running password check is
    // waited for here.
    if (m_passwordCheck.joinable())
        m_passwordCheck.join();
}

// Keeps the record's protocol and the visible tab in step.
void WizardPage_FTP_Account::SetProtocolChoice(bool sftp)
{
    GetAccountRecord().protocol = sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
    m_panel->SelectTab(sftp);
}

bool WizardPage_FTP_Account::AccountFixed() const
{
    // Continue and configure runs reuse a saved account.
    const int mode = m_wizard->GetInstaller().GetStartMode();
    return mode == START_CONTINUE || mode == START_CONFIGURE;
}

// Reads only the selected tab, untrimmed; the other tab's values play no part.
CAccountFields WizardPage_FTP_Account::ReadFields() const
{
    CAccountFields fields;
    fields.sftp = m_panel->IsSftpSelected();
    const Wizard_Panel_FTP_Account::Tab& tab = m_panel->GetTab(fields.sftp);
    fields.host = tab.host->GetValue();
    fields.userName = tab.userName->GetValue();
    fields.password = tab.password->GetValue();
    fields.port = tab.port->GetValue();
    fields.folder = tab.folder->GetValue();
    return fields;
}

void WizardPage_FTP_Account::ApplyEditable()
{
    const bool fixed = AccountFixed();
    for (bool sftp : {false, true}) {
        const Wizard_Panel_FTP_Account::Tab& tab = m_panel->GetTab(sftp);
        // A fixed account or a running test locks everything except the password, which only a
        // running test locks.
        const bool accountOpen = !m_busy && !fixed;
        SetFieldEditable(tab.host, accountOpen);
        SetFieldEditable(tab.userName, accountOpen);
        SetFieldEditable(tab.port, accountOpen);
        SetFieldEditable(tab.folder, accountOpen);
        SetFieldEditable(tab.password, !m_busy);
        tab.change->Enable(accountOpen);
        tab.browse->Enable(accountOpen);
        if (tab.requireTls)
            tab.requireTls->Enable(accountOpen);
    }
}

// Returns to an idle, untested page. Clearing m_passed makes the next Next test again, and both
// status lines are emptied.
void WizardPage_FTP_Account::ResetPage()
{
    m_busy = false;
    m_passed = false;
    ApplyEditable();
    m_wizard->EnableNext(true);
    m_wizard->EnableBack(true);
    m_wizard->EnableCancel(true);
    for (bool sftp : {false, true})
        SetLabelIfChanged(m_panel->GetTab(sftp).status, wxString());
}

void WizardPage_FTP_Account::UpdateFolderTexts()
{
    const wxString name = m_wizard->GetInstaller().GetPackageFolderName();
    const CPackageDescriptor& descriptor = m_wizard->GetDescriptor();
    bool offerChange = descriptor.FolderNameMayChange();
    wxString text;
    // An empty name means uploading into the location itself. If the descriptor has no folder name
    // either, Change is hidden even where the descriptor allows changes.
    if (name.empty()) {
        text = _("This installer will upload files and folders to the location specified below.");
        if (descriptor.GetPackageFolderName().empty())
            offerChange = false;
    } else {
        text = wxString::Format(_("This installer will create an install folder called '%s'"), name);
    }
    // Both tabs get the same text and button visibility, then lay out again because both can
    // change size.
    for (bool sftp : {false, true}) {
        const Wizard_Panel_FTP_Account::Tab& tab = m_panel->GetTab(sftp);
        tab.change->Show(offerChange);
        tab.description->SetLabel(text);
        tab.panel->Layout();
    }
}

void WizardPage_FTP_Account::UpdateHeader()
{
    const bool sftp = GetAccountRecord().protocol == PROTOCOL_SFTP;
    wxString description;
    if (AccountFixed()) {
        description = sftp ? _("Enter your SFTP account password, then click Next to continue.")
                           : _("Enter your FTP account password, then click Next to continue.");
    } else {
        description = sftp ? _("Enter the details of your SFTP account and install location")
                           : _("Enter the details of your FTP account and install location");
    }
    m_panel->GetHeader()->SetHeader(_("Remote Server Details"), description);
    m_panel->GetHeader()->Refresh();
}

void WizardPage_FTP_Account::OnPageChanged(wxWizardEvent& event)
{
    // Each entry starts a new round: the session forgets earlier tests and the page unlocks.
    m_wizard->GetSession().ResetAccount();
    ResetPage();

    const CAccountRecord& account = GetAccountRecord();
    // Host, folder and user go to both tabs; no password is loaded into the fields.
    for (bool sftp : {false, true}) {
        const Wizard_Panel_FTP_Account::Tab& tab = m_panel->GetTab(sftp);
        tab.host->ChangeValue(account.host);
        tab.folder->ChangeValue(account.remoteFolder);
        tab.userName->ChangeValue(account.userName);
    }
    // A saved installation brings its own choice; a new one starts unchecked.
    m_panel->GetTab(false).requireTls->SetValue(m_wizard->GetInstaller().IsFtpTlsRequired());
    // Only the tab of the record's protocol gets a port: the saved one, or 22 or 21 when the
    // record holds 0.
    const bool sftp = account.protocol == PROTOCOL_SFTP;
    if (account.port != 0)
        m_panel->GetTab(sftp).port->ChangeValue(wxString::Format("%i", account.port));
    else
        m_panel->GetTab(sftp).port->ChangeValue(sftp ? "22" : "21");

    UpdateFolderTexts();
    UpdateHeader();
    event.Skip();
}

void WizardPage_FTP_Account::OnPageShown(wxWizardEvent& event)
{
    CAccountRecord& account = GetAccountRecord();
    // A record still set to local becomes FTP, so the FTP tab is shown.
    if (account.protocol == PROTOCOL_LOCAL)
        account.protocol = PROTOCOL_FTP;
    const bool sftp = account.protocol == PROTOCOL_SFTP;
    m_panel->SelectTab(sftp);
    UpdateHeader();
    // A saved account asks only for its password.
    if (AccountFixed())
        m_panel->GetTab(sftp).password->SetFocus();
    event.Skip();
}

void WizardPage_FTP_Account::OnPageChanging(wxWizardEvent& event)
{
    // Not skipped: the wizard honours a veto only from a handler that took
    // the event.
    if (!event.GetDirection()) {
        KeepTypedAccount();
        return;
    }
    // After a passed test or password check, the change goes through; otherwise each Next starts
    // one.
    if (m_passed)
        return;
    // Configure mode vetoes now and checks the password in the background; OnPasswordChecked
    // presses Next once it passes.
    if (m_wizard->GetInstaller().GetStartMode() == START_CONFIGURE) {
        event.Veto();
        StartPasswordCheck();
        return;
    }
    const CAccountFields fields = ReadFields();
    // Saved with the installation; an SFTP login is always encrypted.
    if (!AccountFixed())
        m_wizard->GetInstaller().SetFtpTlsRequired(!fields.sftp &&
                                                   m_panel->GetTab(false).requireTls->GetValue());
    // A false answer from TestAccount keeps the page. The ACCOUNT phase end then arrives at
    // OnSessionPhaseEnded, which sets m_passed and presses Next on success.
    if (!m_wizard->GetSession().TestAccount(fields))
        event.Veto();
}

void WizardPage_FTP_Account::KeepTypedAccount()
{
    // Back keeps what was typed: the page shows the record when it is
    // entered again, and the next Next compares the record with the account
    // of the last test. A saved installation's fields cannot change.
    if (AccountFixed())
        return;
    CAccountRecord& account = GetAccountRecord();
    CAccountTestFlow::StoreAccount(ReadFields(), account);
    m_wizard->GetInstaller().Log("New FTP details: " + CCurlManager::GetHostPortFolderUrl(account) + "\n");
}

void WizardPage_FTP_Account::OnRequireTls(wxCommandEvent& event)
{
    // At once, so that Browse asks the same of the server; and the account
    // is tested again even when nothing else changed, since a test that
    // passed in the clear proves nothing about TLS.
    m_wizard->GetInstaller().SetFtpTlsRequired(event.IsChecked());
    m_wizard->GetSession().RequestAccountRetest();
}

void WizardPage_FTP_Account::StartPasswordCheck()
{
    // An earlier check thread is joined first, because assigning to a joinable std::thread is not
    // allowed.
    if (m_passwordCheck.joinable())
        m_passwordCheck.join();
    CAccountRecord& account = GetAccountRecord();
    CAccountTestFlow::StoreAccount(ReadFields(), account);
    m_wizard->GetInstaller().Log("New FTP details: " + CCurlManager::GetHostPortFolderUrl(account) + "\n");
    m_wizard->SetBusy(true);
    // The GUI thread never waits on the network: the check runs beside it
    // and hands its answer back as a queued call.
    const CAccountRecord copy = account;
    m_passwordCheck = std::thread([this, copy] {
        CCurlManager session;
        // A result of 0 from DirectoryExists means the folder was reached. Only a refused host key
        // passes on the server's error text; any other failure is reported as a wrong password.
        const bool ok = session.DirectoryExists(CCurlManager::GetFolderUrl(true, copy), "./") == 0;
        const wxString refusal = !ok && session.HostKeyRefused() ? session.GetLastErrorText() : wxString();
        // CallAfter delivers the answer to the page on the GUI thread.
        CallAfter([this, ok, refusal] { OnPasswordChecked(ok, refusal); });
    });
}

void WizardPage_FTP_Account::OnPasswordChecked(bool ok, const wxString& refusal)
{
    m_wizard->SetBusy(false);
    if (ok) {
        // Setting m_passed first lets the pressed Next pass OnPageChanging without a veto.
        m_passed = true;
        m_wizard->PressNext();
        return;
    }
    CQuestion notice;
    notice.kind = CQuestion::NOTICE;
    // Without a refusal text, the notice reports a wrong password under its own caption; a
    // host-key refusal shows the server's text alone.
    if (refusal.empty()) {
        notice.caption = _("Password Incorrect");
        notice.text = _("Password incorrect, could not connect to host");
    } else {
        notice.text = refusal;
    }
    notice.icon = CUserPrompt::ICON_WARNING;
    m_wizard->Ask(notice);
}

void WizardPage_FTP_Account::OnProtocolTab(wxBookCtrlEvent& event)
{
    event.Skip();
    if (m_busy || AccountFixed()) {
        // The running test reads the record's protocol, and a saved
        // installation keeps the one it was made with: back to that tab once
        // the notebook has finished switching. (GTK switches the tab even
        // when the changing event is vetoed.)
        CallAfter([this] { m_panel->SelectTab(GetAccountRecord().protocol == PROTOCOL_SFTP); });
        return;
    }
    // When switching is allowed, the record and the header follow the tab.
    GetAccountRecord().protocol = m_panel->IsSftpSelected() ? PROTOCOL_SFTP : PROTOCOL_FTP;
    UpdateHeader();
}

void WizardPage_FTP_Account::OnChangePackageFolder(wxCommandEvent&)
{
    ChangePackageFolder(this, m_wizard->GetInstaller());
    // The folder texts are rebuilt after the dialog, whether or not the name changed.
    UpdateFolderTexts();
}

// Browse uses the typed, trimmed fields without storing them. Only the protocol, host and user are
// validated before the dialog connects with the typed password and port.
void WizardPage_FTP_Account::OnBrowseRemote(bool sftp)
{
    const Wizard_Panel_FTP_Account::Tab& tab = m_panel->GetTab(sftp);
    CAccountRecord typed;
    typed.protocol = sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
    typed.userName = tab.userName->GetValue();
    typed.userName.Trim(true).Trim(false);
    typed.host = tab.host->GetValue();
    typed.host.Trim(true).Trim(false);
    wxString password = tab.password->GetValue();
    password.Trim(true).Trim(false);
    wxString portText = tab.port->GetValue();
    portText.Trim(true).Trim(false);
    // atoi gives 0 for an empty or non-numeric port.
    const int port = atoi(portText.utf8_str());
    const wxString invalid = CAccountTestFlow::ValidateAccount(typed);
    if (!invalid.empty()) {
        CQuestion notice;
        notice.kind = CQuestion::NOTICE;
        notice.text = invalid;
        notice.icon = CUserPrompt::ICON_WARNING;
        m_wizard->Ask(notice);
        return;
    }
    CInstaller& installer = m_wizard->GetInstaller();
    CFTPBrowserDlg browser(
        this, [&installer](const wxString& text) { installer.Log(text); }, typed.host, typed.userName,
        password, port, PackageText(m_wizard->GetDescriptor().GetProductName()), 10027,
        _("Browse for FTP folder"), wxSize(400, 300));
    if (browser.ShowModal() != wxID_OK)
        return;
    wxString path = browser.GetResultPath();
    // Example: "/htdocs/app" becomes "htdocs/app", and "/" becomes empty.
    if (path.StartsWith("/"))
        path = path.substr(1);
    // The SFTP home is "~": the folder field leaves it out.
    if (sftp && path == "~")
        path.clear();
    tab.folder->SetValue(path);
}

void WizardPage_FTP_Account::OnSessionStatus(const wxString& text)
{
    // Both tabs: the user sees the line of the tab that is selected.
    for (bool sftp : {false, true})
        SetLabelIfChanged(m_panel->GetTab(sftp).status, text);
}

void WizardPage_FTP_Account::OnSessionBusy(bool busy)
{
    // A busy report locks the fields and all three wizard buttons until a report that it is over
    // arrives.
    m_busy = busy;
    ApplyEditable();
    m_wizard->EnableNext(!busy);
    m_wizard->EnableBack(!busy);
    m_wizard->EnableCancel(!busy);
}

void WizardPage_FTP_Account::OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString&)
{
    // Only the account phase concerns this page.
    if (phase != ESessionPhase::ACCOUNT)
        return;
    if (!ok) {
        // The session has shown why; the fields keep what was typed and
        // Next tests again.
        ResetPage();
        return;
    }
    // m_passed is set before pressing Next, so OnPageChanging lets the change through.
    m_passed = true;
    m_busy = false;
    m_wizard->EnableNext(true);
    m_wizard->EnableBack(true);
    m_wizard->EnableCancel(true);
    m_wizard->PressNext();
}
