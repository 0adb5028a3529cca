// The account page's Browse buttons: the remote folder browser opens on the
// tab's account, and the folder chosen in it lands in the tab's folder field
// (the SFTP home as an empty field).
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"

#include "browserui/FTPBrowserDlg.h"
#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "support/HostingEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/Wizard_Panel_FTP_Account.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

using wizard_test::WizardHarness;

namespace
{

// The FTP server's certificate (vsftpd offers TLS with a certificate of its
// own making) is trusted as the user would.
class TrustCertificate : public wxModalDialogHook
{
  public:
    // Registering in the constructor and unregistering in the destructor ties the hook to the
    // object's scope, so every modal dialog shown while a TrustCertificate lives passes through
    // Enter first.
    TrustCertificate() { Register(); }
    ~TrustCertificate() override { Unregister(); }

  protected:
    int Enter(wxDialog* dialog) override
    {
        // A return other than wxID_NONE ends the dialog at once with that answer, so the
        // certificate question is answered Yes without being shown; wxID_NONE lets every other
        // dialog, such as the folder browser, open as usual.
        return dialog->GetTitle() == "Certificate Not Verified" ? wxID_YES : wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

class AccountBrowseTest : public ::testing::Test
{
  protected:
    // Each test starts from the hosting stack's variables, active FTP mode off and an empty
    // account record, so no account typed in an earlier test carries over.
    void SetUp() override
    {
        m_hosting = tessaly_test::HostingEnv::Get().Variables();
        CCurlManager::SetActiveMode(false);
        GetAccountRecord() = CAccountRecord();
    }
    // The record is emptied again afterwards so the next test does not inherit this test's
    // account.
    void TearDown() override { GetAccountRecord() = CAccountRecord(); }

    WizardPage_FTP_Account& ShowPage(WizardHarness& h)
    {
        // The page is shown for a remote installation, so remote is set before showing it.
        h.Installer().SetRemote(true);
        h.Show(PAGE_FTP_ACCOUNT);
        // The static_cast relies on the page stored under PAGE_FTP_ACCOUNT being a
        // WizardPage_FTP_Account.
        return *static_cast<WizardPage_FTP_Account*>(h.Wizard().GetPage(PAGE_FTP_ACCOUNT));
    }

    const Wizard_Panel_FTP_Account::Tab& Fill(WizardPage_FTP_Account& page, bool sftp)
    {
        Wizard_Panel_FTP_Account* panel = page.GetPanel();
        // Tab 1 is SFTP and tab 0 FTP; selecting the tab is what sets the account's protocol, as
        // the SFTP test asserts after Fill.
        panel->GetNotebook()->SetSelection(sftp ? 1 : 0);
        const Wizard_Panel_FTP_Account::Tab& tab = panel->GetTab(sftp);
        // The prefix picks one of two sets of hosting variables, e.g. "TESSALY_SFTP_" + "HOST"
        // reads TESSALY_SFTP_HOST.
        const std::string prefix = sftp ? "TESSALY_SFTP_" : "TESSALY_FTP_";
        tab.host->SetValue(m_hosting[prefix + "HOST"]);
        tab.userName->SetValue(m_hosting[prefix + "USER"]);
        tab.password->SetValue(m_hosting[prefix + "PASS"]);
        tab.port->SetValue(m_hosting[prefix + "PORT"]);
        // The folder starts as something neither test expects, so the checks after browsing show
        // the browser's choice replaced it.
        tab.folder->SetValue("somewhere/else");
        return tab;
    }

    // Read with operator[], so a variable the stack does not set reads as an empty string instead
    // of throwing.
    std::map<std::string, std::string> m_hosting;
};

// In the browser: waits for the home folder's listing, then chooses the
// folder the browser selected by itself, or the home folder.
void ChooseInBrowser(reporting_test::ModalScript& script, bool home, wxString& title)
{
    // The step runs when the browser dialog opens; title is captured by reference so it can be
    // checked after the dialog has closed.
    script.Then<CFTPBrowserDlg>([home, &title](CFTPBrowserDlg& browser) {
        title = browser.GetTitle();
        wxTreeCtrl* tree = browser.GetTree();
        // The browser connects and fills its tree while events are pumped; OK is clicked only once
        // it is connected and the root's listing is in, or when the bounded wait gives up, which
        // fails the expectation.
        EXPECT_TRUE(reporting_test::Pump(
            20000, [&] { return browser.IsConnected() && browser.IsPopulated(tree->GetRootItem()); }));
        // Selecting the root chooses the home folder; otherwise OK takes whatever item the browser
        // had selected by itself.
        if (home)
            tree->SelectItem(tree->GetRootItem());
        reporting_test::Click(browser.FindWindow(CFTPBrowserDlg::ID_OK));
    });
}

} // namespace

TEST_F(AccountBrowseTest, FtpBrowseFillsTheFolderWithTheChosenFolder)
{
    // TESSALY_HOME empty means the hosting stack's variables are absent, and the test is skipped
    // rather than failed.
    if (m_hosting["TESSALY_HOME"].empty())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    WizardPage_FTP_Account& page = ShowPage(h);
    const Wizard_Panel_FTP_Account::Tab& tab = Fill(page, false);
    // Alive across the Browse click so the FTP server's certificate question is answered during
    // the browser's connection.
    TrustCertificate trust;
    wxString title;
    {
        // Kept in its own block so the script ends before the expectations below read title and
        // the folder field.
        reporting_test::ModalScript script;
        ChooseInBrowser(script, false, title);
        // Browse opens the browser modally; the script step runs inside that modal loop, and the
        // Pump waits until no step is left.
        reporting_test::Click(tab.browse);
        reporting_test::Pump(30000, [&] { return script.StepsLeft() == 0; });
    }
    EXPECT_EQ(title, "Browse for FTP folder");
    // On this server the browser had selected public_html by itself, and that choice replaced
    // "somewhere/else".
    EXPECT_EQ(tab.folder->GetValue(), "public_html");
    // Choosing a folder leaves the wizard on the account page.
    EXPECT_EQ(h.ShownPage(), PAGE_FTP_ACCOUNT);
}

TEST_F(AccountBrowseTest, SftpHomeEmptiesTheFolder)
{
    if (m_hosting["TESSALY_HOME"].empty())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    // The server's key is known already (the trust question has its own tests).
    {
        // The stack's known_hosts is copied into the installer's known-hosts file so the SFTP
        // connection meets no new-key question the script would have to answer.
        std::ifstream known(m_hosting["TESSALY_SSH_KNOWN_HOSTS"]);
        std::ofstream(GetKnownHostsPath()) << known.rdbuf();
    }
    WizardPage_FTP_Account& page = ShowPage(h);
    const Wizard_Panel_FTP_Account::Tab& tab = Fill(page, true);
    // Selecting the SFTP tab in Fill is what set this protocol.
    ASSERT_EQ(GetAccountRecord().protocol, PROTOCOL_SFTP);
    wxString title;
    {
        reporting_test::ModalScript script;
        ChooseInBrowser(script, true, title);
        reporting_test::Click(tab.browse);
        reporting_test::Pump(30000, [&] { return script.StepsLeft() == 0; });
    }
    EXPECT_EQ(title, "Browse for SFTP folder");
    // Choosing the root, the SFTP home, leaves the field empty rather than naming a folder.
    EXPECT_EQ(tab.folder->GetValue(), "");
}

TEST_F(AccountBrowseTest, BrowseWithoutHostOrUserAsksForThemFirst)
{
    WizardHarness h;
    WizardPage_FTP_Account& page = ShowPage(h);
    const Wizard_Panel_FTP_Account::Tab& tab = page.GetPanel()->GetTab(false);
    // Message boxes are collected in boxes.shown here instead of waiting for a user.
    reporting_test::MessageBoxes boxes;
    tab.userName->SetValue("someone");
    // A username but no host: Browse asks for the server address and opens no browser.
    reporting_test::Click(tab.browse);
    tab.userName->SetValue("");
    tab.host->SetValue("127.0.0.2");
    // A host but an empty username: the second box asks for the username and password instead.
    reporting_test::Click(tab.browse);
    // Neither click reached a server, so this test needs no hosting stack and is not skipped.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].message, "Please enter the address of an FTP server,\nthen try again.");
    EXPECT_EQ(boxes.shown[1].message, "Please enter a username and password,\nthen try again.");
}
