// The remote account page in a real wizard: its fields and tabs, and the
// account test it starts against the hosting stack's FTP and SFTP servers,
// with the message boxes answered as a user would.
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "core/InstallerModel.h"
#include "state/AccountRecord.h"
#include "support/Files.h"
#include "support/HostingEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/Wizard_Panel_FTP_Account.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using wizard_test::WizardHarness;

namespace
{

// Answers every modal dialog the wizard shows and keeps what it said.
class DialogAnswers : public wxModalDialogHook
{
  public:
    // Scope-bound like any wxModalDialogHook: every modal dialog shown while the object lives is
    // answered by it and recorded.
    DialogAnswers() { Register(); }
    ~DialogAnswers() override { Unregister(); }

    // Called with the dialog's text; answers with a wxID_ value.
    std::function<int(const wxString&)> answer = [](const wxString&) { return wxID_OK; };
    // Holds the message for a wxMessageDialog and the title for any other dialog; titles always
    // holds the title, so both vectors grow together and index i is the same dialog in each.
    std::vector<wxString> shown;
    std::vector<wxString> titles;

  protected:
    int Enter(wxDialog* dialog) override
    {
        // The text starts as the title and is replaced by the message only for message boxes, so
        // answer sees e.g. "New SFTP Host Key" for a custom dialog but the full advice text for a
        // box.
        wxString text = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            text = box->GetMessage();
        shown.push_back(text);
        titles.push_back(dialog->GetTitle());
        // The answer closes the dialog without showing it; the default answers wxID_OK, so a test
        // that sets no answer accepts every dialog it meets.
        return answer(text);
    }
    void Exit(wxDialog*) override {}
};

using tessaly_test::RemoveTree;

class AccountPageTest : public ::testing::Test
{
  protected:
    // Each test starts from the hosting variables, active FTP mode off and an empty account
    // record.
    void SetUp() override
    {
        m_hosting = tessaly_test::HostingEnv::Get().Variables();
        CCurlManager::SetActiveMode(false);
        GetAccountRecord() = CAccountRecord();
    }

    void TearDown() override
    {
        // Only tests that called Fill named a folder; that folder under the web root, where the
        // account test may have created files, is removed along with all it holds.
        if (!m_folder.empty())
            RemoveTree(m_hosting["TESSALY_WEB_ROOT"] + "/" + m_folder);
        GetAccountRecord() = CAccountRecord();
    }

    // An empty web root is taken to mean the hosting stack is not running.
    bool HostingRuns() { return !m_hosting["TESSALY_WEB_ROOT"].empty(); }

    // The page on a fresh remote installation into a new folder of the web root.
    WizardPage_FTP_Account& ShowPage(WizardHarness& h)
    {
        // The account page is shown for a remote installation, so remote is set first.
        h.Installer().SetRemote(true);
        h.Show(PAGE_FTP_ACCOUNT);
        return *static_cast<WizardPage_FTP_Account*>(h.Wizard().GetPage(PAGE_FTP_ACCOUNT));
    }

    void Fill(WizardPage_FTP_Account& page, bool sftp, const wxString& password, const wxString& port)
    {
        // The process id and a per-fixture counter keep the folder unique across parallel runs and
        // repeated Fill calls, e.g. pid 4242 on the second call gives "account-page-4242-2".
        m_folder = "account-page-" + std::to_string(getpid()) + "-" + std::to_string(++m_serial);
        Wizard_Panel_FTP_Account* panel = page.GetPanel();
        // Selecting the tab first sets the account's protocol to match the fields filled below.
        panel->GetNotebook()->SetSelection(sftp ? 1 : 0);
        const Wizard_Panel_FTP_Account::Tab& tab = panel->GetTab(sftp);
        tab.host->SetValue(m_hosting[sftp ? "TESSALY_SFTP_HOST" : "TESSALY_FTP_HOST"]);
        tab.userName->SetValue(m_hosting[sftp ? "TESSALY_SFTP_USER" : "TESSALY_FTP_USER"]);
        tab.password->SetValue(password);
        // An empty port is accepted: the good FTP test passes "" and still ends with port 21.
        tab.port->SetValue(port);
        // Written with a backslash; the good FTP test expects remoteFolder
        // "public_html/<folder>/", so the page stores it with a slash between the parts and a
        // trailing slash.
        tab.folder->SetValue("public_html\\" + m_folder);
    }

    std::string Served(const std::string& relative) const
    {
        // at() because the method is const; it throws if the web root variable is absent.
        return m_hosting.at("TESSALY_WEB_ROOT") + "/" + m_folder + "/" + relative;
    }

    std::map<std::string, std::string> m_hosting;
    std::string m_folder;
    int m_serial = 0;
};

// stat follows links; the result is true only when the path exists and is a directory.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

TEST_F(AccountPageTest, TabsCarryTheirOwnLoginAndSetTheProtocol)
{
    WizardHarness h;
    WizardPage_FTP_Account& page = ShowPage(h);
    Wizard_Panel_FTP_Account* panel = page.GetPanel();
    const Wizard_Panel_FTP_Account::Tab& ftp = panel->GetTab(false);
    const Wizard_Panel_FTP_Account::Tab& sftp = panel->GetTab(true);

    // A fresh installation starts on the FTP tab with the FTP protocol.
    EXPECT_EQ(GetAccountRecord().protocol, PROTOCOL_FTP);
    EXPECT_FALSE(panel->IsSftpSelected());
    EXPECT_EQ(ftp.port->GetValue(), "21");
    EXPECT_EQ(sftp.port->GetValue(), "22");
    // Both tabs are built alike: hidden password, Browse enabled, host editable, no status text,
    // and the same install-folder description.
    for (const auto* tab : {&ftp, &sftp}) {
        EXPECT_TRUE(tab->password->HasFlag(wxTE_PASSWORD));
        EXPECT_TRUE(tab->browse->IsEnabled());
        EXPECT_TRUE(tab->host->IsEditable());
        EXPECT_EQ(tab->status->GetLabel(), "");
        EXPECT_EQ(tab->description->GetLabel(),
                  "This installer will create an install folder called 'demo-notes'");
    }
    reporting_test::ExpectFieldsLabelled(panel);
    // The field's name carries its label text, which differs per tab, e.g. "SFTP password:".
    EXPECT_EQ(ftp.host->GetName(), "FTP server address:");
    EXPECT_EQ(sftp.password->GetName(), "SFTP password:");
    h.Screenshot("account-page-ftp");

    panel->GetNotebook()->SetSelection(1);
    // The protocol follows the tab only after the selection event is handled, hence the Yield
    // before checking.
    h.Yield();
    EXPECT_EQ(GetAccountRecord().protocol, PROTOCOL_SFTP);
    h.Screenshot("account-page-sftp");

    panel->GetNotebook()->SetSelection(0);
    h.Yield();
    EXPECT_EQ(GetAccountRecord().protocol, PROTOCOL_FTP);
}

TEST_F(AccountPageTest, ContinuedInstallationOpensOnlyThePassword)
{
    WizardHarness h;
    // A continued installation with a saved account: its fields show the saved values and only the
    // password stays open.
    h.Installer().GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, START_CONTINUE);
    GetAccountRecord().host = "ftp.example.com";
    GetAccountRecord().userName = "saved-user";
    GetAccountRecord().remoteFolder = "public_html/";
    GetAccountRecord().port = 2121;
    WizardPage_FTP_Account& page = ShowPage(h);
    const Wizard_Panel_FTP_Account::Tab& ftp = page.GetPanel()->GetTab(false);

    EXPECT_EQ(ftp.host->GetValue(), "ftp.example.com");
    EXPECT_EQ(ftp.userName->GetValue(), "saved-user");
    EXPECT_EQ(ftp.folder->GetValue(), "public_html/");
    // The saved port 2121 appears as text in the port field.
    EXPECT_EQ(ftp.port->GetValue(), "2121");
    EXPECT_FALSE(ftp.host->IsEditable());
    EXPECT_FALSE(ftp.port->IsEditable());
    // Change is disabled on both tabs, since the package folder names the saved installation as
    // the account does.
    EXPECT_FALSE(ftp.change->IsEnabled());
    EXPECT_FALSE(ftp.browse->IsEnabled());
    EXPECT_TRUE(ftp.password->IsEditable());
    // Nor can the package folder change on the other tab: it names the
    // saved installation's folder as much as the account does.
    EXPECT_FALSE(page.GetPanel()->GetTab(true).change->IsEnabled());
    // The saved installation keeps its protocol.
    page.GetPanel()->GetNotebook()->SetSelection(1);
    // Events are handled, yet the selection is refused and the saved FTP protocol is kept.
    h.Yield();
    EXPECT_FALSE(page.GetPanel()->IsSftpSelected());
    h.Screenshot("account-page-continue");
}

TEST_F(AccountPageTest, GoodFtpAccountPassesAndThePageMovesOn)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    WizardPage_FTP_Account& page = ShowPage(h);
    // Port left empty; the checks below show it becomes 21.
    Fill(page, false, m_hosting["TESSALY_FTP_PASS"], "");
    const Wizard_Panel_FTP_Account::Tab& tab = page.GetPanel()->GetTab(false);
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    DialogAnswers answers;

    h.Next();
    // While the account test runs, Next is disabled and the fields are locked; sawBusy records
    // that this was seen at least once during the wait.
    bool sawBusy = false;
    wxString sawStatus;
    ASSERT_TRUE(h.WaitFor(
        [&] {
            if (!next->IsEnabled() && !tab.host->IsEditable() && !tab.password->IsEditable())
                sawBusy = true;
            if (!tab.status->GetLabel().empty()) {
                // One screenshot on the first status seen, only when TESSALY_SCREENSHOTS is set;
                // the short Pump lets the label paint first.
                if (sawStatus.empty() && getenv("TESSALY_SCREENSHOTS")) {
                    reporting_test::Pump(100);
                    h.Screenshot("account-page-testing");
                }
                sawStatus = tab.status->GetLabel();
            }
            // Success is the wizard moving on to the HTTP page.
            return h.ShownPage() == PAGE_HTTP;
        },
        60000));

    // A good account shows no dialog or message box at all.
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(sawStatus.StartsWith("Please wait: ")) << sawStatus;
    const CAccountRecord& account = GetAccountRecord();
    EXPECT_EQ(account.protocol, PROTOCOL_FTP);
    EXPECT_EQ(account.port, 21);
    EXPECT_EQ(account.remoteFolder, "public_html/" + m_folder + "/");
    // The web address is found from the folder under the server at 127.0.0.2.
    EXPECT_EQ(h.Wizard().GetSession().FoundWebAddress(), "http://127.0.0.2/" + m_folder + "/");
    const std::string work = Served("demo-notes/" + h.Installer().GetWorkFolderName().ToStdString());
    // The account test leaves its work folder, with modetestdir inside, under demo-notes in the
    // new folder.
    EXPECT_TRUE(IsFolder(work));
    EXPECT_TRUE(IsFolder(work + "/modetestdir"));
}

TEST_F(AccountPageTest, WrongPasswordShowsAdviceAndTheCorrectedAccountPasses)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    WizardPage_FTP_Account& page = ShowPage(h);
    Fill(page, false, "not-the-password-7", "21");
    const Wizard_Panel_FTP_Account::Tab& tab = page.GetPanel()->GetTab(false);
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    DialogAnswers answers;

    h.Next();
    // A failed test ends when its advice has been shown and Next is enabled again.
    ASSERT_TRUE(h.WaitFor([&] { return !answers.shown.empty() && next->IsEnabled(); }, 60000));
    // Yield lets the page finish unlocking its fields before they are checked.
    h.Yield();
    ASSERT_EQ(answers.shown.size(), 1u);
    const wxString advice = answers.shown[0];
    EXPECT_TRUE(advice.StartsWith("Connection problem\n\n")) << advice;
    EXPECT_TRUE(advice.EndsWith("\n\nPlease check settings then click Next to try again.")) << advice;
    // The advice never repeats the typed password.
    EXPECT_FALSE(advice.Contains("not-the-password-7")) << advice;
    EXPECT_EQ(h.ShownPage(), PAGE_FTP_ACCOUNT);
    EXPECT_TRUE(tab.host->IsEditable());
    EXPECT_TRUE(tab.password->IsEditable());
    EXPECT_TRUE(h.Wizard().FindWindow(wxID_BACKWARD)->IsEnabled());
    // The status line is cleared once the test has failed.
    EXPECT_EQ(tab.status->GetLabel(), "");

    tab.password->SetValue(m_hosting["TESSALY_FTP_PASS"]);
    h.Next();
    EXPECT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 60000));
    // The corrected password passes without any further dialog.
    EXPECT_EQ(answers.shown.size(), 1u);
}

TEST_F(AccountPageTest, SftpAccountPassesAfterTheNewHostKeyIsTrusted)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    WizardPage_FTP_Account& page = ShowPage(h);
    Fill(page, true, m_hosting["TESSALY_SFTP_PASS"], m_hosting["TESSALY_SFTP_PORT"]);
    DialogAnswers answers;
    // Only the new-host-key question is answered Yes; any other dialog gets No, and the check on
    // shown below would also fail.
    answers.answer = [](const wxString& text) { return text == "New SFTP Host Key" ? wxID_YES : wxID_NO; };

    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 60000));

    // Exactly one dialog: the host-key question, and no advice box.
    EXPECT_EQ(answers.shown, std::vector<wxString>{"New SFTP Host Key"});
    std::ifstream knownHosts(GetKnownHostsPath());
    std::string remembered((std::istreambuf_iterator<char>(knownHosts)), std::istreambuf_iterator<char>());
    // Yes stored the server's key in the known-hosts file.
    EXPECT_NE(remembered.find(m_hosting["TESSALY_SSH_HOSTKEY"]), std::string::npos);
    const CAccountRecord& account = GetAccountRecord();
    EXPECT_EQ(account.protocol, PROTOCOL_SFTP);
    EXPECT_EQ(account.port, std::stoi(m_hosting["TESSALY_SFTP_PORT"]));
    EXPECT_EQ(h.Wizard().GetSession().FoundWebAddress(), "http://127.0.0.2/" + m_folder + "/");
}

TEST_F(AccountPageTest, ConfiguringChecksOnlyThePassword)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    // A configured installation with a saved FTP account: only the password is checked against the
    // server.
    h.Installer().GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, START_CONFIGURE);
    CAccountRecord& account = GetAccountRecord();
    account.host = m_hosting["TESSALY_FTP_HOST"];
    account.userName = m_hosting["TESSALY_FTP_USER"];
    account.remoteFolder = "public_html/";
    account.port = 21;
    account.protocol = PROTOCOL_FTP;
    WizardPage_FTP_Account& page = ShowPage(h);
    const Wizard_Panel_FTP_Account::Tab& tab = page.GetPanel()->GetTab(false);
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    DialogAnswers answers;

    tab.password->SetValue("not-the-password-8");
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return !answers.shown.empty() && next->IsEnabled(); }, 30000));
    // A wrong password gives exactly this message and title, not the general connection advice.
    EXPECT_EQ(answers.shown, std::vector<wxString>{"Password incorrect, could not connect to host"});
    EXPECT_EQ(answers.titles, std::vector<wxString>{"Password Incorrect"});
    EXPECT_EQ(h.ShownPage(), PAGE_FTP_ACCOUNT);
    EXPECT_TRUE(tab.password->IsEditable());
    // The host stays locked after the failure; only the password may change.
    EXPECT_FALSE(tab.host->IsEditable());

    tab.password->SetValue(m_hosting["TESSALY_FTP_PASS"]);
    h.Next();
    // With the right password the wizard goes straight to the done page, skipping the HTTP page.
    EXPECT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_DONE; }, 30000));
    EXPECT_EQ(answers.shown.size(), 1u);
    // Nothing was tested or placed on the server.
    EXPECT_FALSE(h.Installer().IsVerified(VERIFIED_REMOTE_ACCOUNT));
}
