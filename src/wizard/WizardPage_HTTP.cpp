/*
 * Drives the web server page. On entry it resets the session's web server state and fills the page
 * from the installer and the account record. On Next it hands the typed address and the
 * not-running box to the session's TestWebServer and vetoes the change while a test is pending;
 * the session's callbacks then press Next again on success or restore the page on failure. Back
 * first asks the session to clean up the server, vetoing until OnSessionWebServerCleanedUp presses
 * Back again, and then requests an account retest.
 */
#include "wizard/WizardPage_HTTP.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "wizard/MyWizard.h"
#include "wizard/Wizard_Intro_Panel.h"
#include "wizard/Wizard_Panel_HTTP.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace
{

// What the start page leaves in the core when nobody has typed an address yet.
bool HasAddress(const wxString& address)
{
    return !address.empty() && address != "http://";
}

} // namespace

WizardPage_HTTP::WizardPage_HTTP(MyWizard* wizard) : CWizardPage(wizard, PAGE_HTTP)
{
    m_panel = new Wizard_Panel_HTTP(this, wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_HTTP::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_HTTP::OnPageChanging, this);
}

bool WizardPage_HTTP::IsAddressLocked() const
{
    // Locked only when continuing, and only if the selected saved installation has a web address.
    // A fresh or configure run, or a continued installation without an address, leaves the field
    // editable.
    return m_wizard->GetInstaller().GetStartMode() == START_CONTINUE &&
           !m_wizard->GetSelectedInstallation().GetWebAddress().empty();
}

wxString WizardPage_HTTP::Explanation() const
{
    const CInstaller& installer = m_wizard->GetInstaller();
    const CAccountRecord& account = GetAccountRecord();
    // A local target's text names the local folder. A remote one names the account's remote
    // folder, or the home folder when that is empty.
    if (!installer.IsRemote()) {
        return wxString::Format(
                   _("You entered the following path for the install location on your computer:\n%s\n\n"),
                   installer.GetLocalFolder()) +
               _("Now enter the URL of this location on your local web server.");
    }
    const bool sftp = account.protocol == PROTOCOL_SFTP;
    wxString text;
    if (account.remoteFolder.empty()) {
        text = sftp ? _("You entered your SFTP home folder for the install location on your SFTP server.\n")
                    : _("You entered your FTP home folder for the install location on your FTP server.\n");
    } else {
        text = wxString::Format(sftp ? _("You entered '%s' for the install location on your SFTP server.\n")
                                     : _("You entered '%s' for the install location on your FTP server.\n"),
                                account.remoteFolder);
    }
    return text + _("Now enter the URL of this location on your web server.");
}

wxString WizardPage_HTTP::OfferedAddress() const
{
    const wxString current = m_wizard->GetInstaller().GetWebAddress();
    // Remote accounts and locked addresses are offered whatever address the installer holds.
    if (GetAccountRecord().protocol != PROTOCOL_LOCAL || IsAddressLocked())
        return current;
    // Whatever else the core holds (a remote account's address found before
    // the user chose this machine, a saved installation's) is no address of
    // this folder; one the user typed here is.
    if (m_typedForLocal && HasAddress(current) && current == m_typedAddress)
        return current;
    return "localhost";
}

void WizardPage_HTTP::RememberTypedAddress()
{
    m_typedAddress = CWebServerTestFlow::NormalizeWebAddress(m_panel->GetUrl()->GetValue());
    // Recorded together with whether the target was local at that moment, so OfferedAddress reuses
    // the address only if it was typed for a local target and still equals the installer's
    // address.
    m_typedForLocal = !m_wizard->GetInstaller().IsRemote();
}

void WizardPage_HTTP::SetUrlEnabled(bool on)
{
    wxTextCtrl* url = m_panel->GetUrl();
    url->SetEditable(on);
    url->SetBackgroundColour(wxSystemSettings::GetColour(on ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE));
    url->Refresh();
    m_panel->GetNotRunning()->Enable(on);
}

void WizardPage_HTTP::EnableButtons(bool enable)
{
    m_wizard->EnableNext(enable);
    m_wizard->EnableBack(enable);
    m_wizard->EnableCancel(enable);
}

void WizardPage_HTTP::ResetWebPage()
{
    m_panel->GetExplanation()->SetLabelText(Explanation());
    SetUrlEnabled(!IsAddressLocked());
    m_panel->GetStatus()->SetLabelText(wxString());
    // ChangeValue fills the field without raising a text-changed event.
    m_panel->GetUrl()->ChangeValue(OfferedAddress());
    EnableButtons(true);
    if (m_wizard->GetInstaller().IsRemote())
        m_panel->GetHeader()->SetHeader(_("Web Server Settings"),
                                        _("Please enter the URL corresponding to the install location"));
    else
        m_panel->GetHeader()->SetHeader(_("Local Web Server Settings"),
                                        _("Please enter the URL corresponding to the local install folder"));
    m_panel->Layout();
}

void WizardPage_HTTP::OnPageChanged(wxWizardEvent& event)
{
    if (event.GetPage() == this) {
        // The session's web server state is reset before the page is rebuilt, so the page starts
        // without an earlier test's results.
        m_wizard->GetSession().ResetWebServer();
        ResetWebPage();
    }
    event.Skip();
}

void WizardPage_HTTP::OnPageChanging(wxWizardEvent& event)
{
    if (event.GetPage() != this) {
        event.Skip();
        return;
    }
    CInstallSession& session = m_wizard->GetSession();
    // The session stores it (comparing it with the address before).
    RememberTypedAddress();
    // A false direction means Back.
    if (!event.GetDirection()) {
        if (!session.LeaveWebServerBackwards(m_panel->GetUrl()->GetValue())) {
            // The clean-up runs; OnSessionWebServerCleanedUp presses Back again.
            event.Veto();
            return;
        }
        // Once the server has been left cleanly going back, the account page is made to test its
        // account again.
        session.RequestAccountRetest();
        event.Skip();
        return;
    }
    // NEXT_LEAVE lets the page change. NEXT_STAY and NEXT_TESTING veto it; a running test ends in
    // OnSessionPhaseEnded, which presses Next again or resets the page.
    switch (session.TestWebServer(m_panel->GetUrl()->GetValue(), m_panel->GetNotRunning()->GetValue())) {
    case CWebServerTestFlow::NEXT_LEAVE:
        EnableButtons(true);
        event.Skip();
        break;
    case CWebServerTestFlow::NEXT_STAY:
    case CWebServerTestFlow::NEXT_TESTING:
        event.Veto();
        break;
    }
}

void WizardPage_HTTP::OnSessionStatus(const wxString& text)
{
    // The label is set only when the text differs, so a repeated status message leaves it
    // untouched.
    if (m_panel->GetStatus()->GetLabelText() != text)
        m_panel->GetStatus()->SetLabelText(text);
}

void WizardPage_HTTP::OnSessionBusy(bool busy)
{
    // The field is read-only while busy, and a locked address stays read-only afterwards.
    SetUrlEnabled(!busy && !IsAddressLocked());
    EnableButtons(!busy);
}

void WizardPage_HTTP::OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message)
{
    if (phase != ESessionPhase::WEB_SERVER)
        return;
    // On success Next is pressed again, which runs OnPageChanging and asks the session once more.
    // On failure the page goes back to its entry state.
    if (ok)
        m_wizard->PressNext();
    else
        ResetWebPage();
}

void WizardPage_HTTP::OnSessionWebServerCleanedUp()
{
    // The cleanup that OnPageChanging waited for is done, so Back is repeated and this time
    // passes.
    m_wizard->PressBack();
}

void WizardPage_HTTP::OnSessionWebServerRetry()
{
    // The session asks for another try, which is the same path as the user pressing Next.
    m_wizard->PressNext();
}
