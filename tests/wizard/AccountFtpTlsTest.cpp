// FTP encryption on the account page of a real wizard, against a plain FTP
// server (the fault server, which refuses AUTH): seen for the first time it
// is asked about before the login, in the dialog, with No as the default;
// No stops the account test, Yes lets it go on and is remembered. The
// "Require encryption (TLS)" box, ticked with the keyboard, refuses it
// before the login instead; the choice is saved with the installation and
// shown again, fixed, when the installation is continued.
#include "PageTestSupport.h"
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "core/InstallerModel.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "support/FaultServer.h"
#include "support/HostingEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/Wizard_Panel_FTP_Account.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using wizard_test::WizardHarness;

namespace
{

using tessaly_test::FaultServer;

class AccountFtpTlsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_hosting = tessaly_test::HostingEnv::Get().Variables();
        CCurlManager::SetActiveMode(false);
        GetAccountRecord() = CAccountRecord();
        // Every test logs in to a fault server of its own.
        if (m_hosting["TESSALY_FAULT_FTPD"].empty())
            GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    }
    void TearDown() override
    {
        CCurlManager::SetFtpTlsRequired(false);
        GetAccountRecord() = CAccountRecord();
    }
    // The fields of the FTP tab filled in for server, as a user types them.
    void TypeAccount(const Wizard_Panel_FTP_Account::Tab& ftp, const FaultServer& server)
    {
        reporting_test::Type(ftp.host, m_hosting["TESSALY_FAULT_FTP_HOST"]);
        reporting_test::Type(ftp.userName, m_hosting["TESSALY_FAULT_FTP_USER"]);
        reporting_test::Type(ftp.password, m_hosting["TESSALY_FAULT_FTP_PASS"]);
        reporting_test::Type(ftp.port, std::to_string(server.Port()));
        reporting_test::Type(ftp.folder, "site");
    }

    std::map<std::string, std::string> m_hosting;
};

// The dialog's texts, and what it shows in its read-only fields.
wxString DialogText(wxWindow& dialog)
{
    wxString text;
    for (wxWindow* child : dialog.GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            // Wrapped to the dialog's width: one line again.
            wxString line = label->GetLabelText();
            line.Replace("\n", " ");
            text += line + "\n";
        } else if (auto* field = dynamic_cast<wxTextCtrl*>(child))
            text += field->GetValue() + "\n";
    }
    return text;
}

TEST_F(AccountFtpTlsTest, PlainServerIsAskedAboutBeforeTheLoginWithNoAsTheDefault)
{
    FaultServer server;
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(0, mkdir((server.Root() + "/site").c_str(), 0755));
    const std::string peer = m_hosting["TESSALY_FAULT_FTP_HOST"] + ":" + std::to_string(server.Port());

    WizardHarness h;
    h.Installer().SetRemote(true);
    h.Show(PAGE_FTP_ACCOUNT);
    auto& page = *static_cast<WizardPage_FTP_Account*>(h.Wizard().GetPage(PAGE_FTP_ACCOUNT));
    const Wizard_Panel_FTP_Account::Tab& ftp = page.GetPanel()->GetTab(false);
    TypeAccount(ftp, server);
    ASSERT_FALSE(ftp.requireTls->GetValue());

    // Enter answers the question: No.
    reporting_test::ModalScript script;
    std::string logWhenAsked;
    script.Then<wxDialog>([&](wxDialog& dialog) {
        logWhenAsked = server.LogText();
        h.Screenshot("account-page-plain-ftp-question");
        EXPECT_EQ("FTP Without Encryption", dialog.GetTitle());
        const wxString text = DialogText(dialog);
        EXPECT_NE(wxNOT_FOUND, text.Find("does not offer encryption (TLS)")) << text;
        EXPECT_NE(wxNOT_FOUND, text.Find("Your password and the files would travel unencrypted")) << text;
        EXPECT_NE(wxNOT_FOUND, text.Find(wxString::FromUTF8(peer))) << text;
        EXPECT_EQ(dialog.FindWindow(wxID_NO), dialog.GetDefaultItem());
        EXPECT_EQ(dialog.FindWindow(wxID_NO), wxWindow::FindFocus());
        reporting_test::Key(wxWindow::FindFocus(), WXK_RETURN);
    });
    reporting_test::MessageBoxes boxes;
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return !boxes.shown.empty() && next->IsEnabled(); }, 60000));
    h.Yield();
    EXPECT_EQ(0u, script.StepsLeft());
    // Asked after AUTH was refused and before the login.
    EXPECT_NE(std::string::npos, logWhenAsked.find("> AUTH TLS")) << logWhenAsked;
    EXPECT_EQ(std::string::npos, logWhenAsked.find("> USER")) << logWhenAsked;
    ASSERT_EQ(1u, boxes.shown.size());
    const wxString advice = boxes.shown[0].message;
    EXPECT_TRUE(advice.StartsWith("Connection problem\n\n")) << advice;
    EXPECT_NE(wxNOT_FOUND,
              advice.Find("does not offer encryption (TLS), and logging in to it unencrypted was "
                          "not allowed. The login was not sent."))
        << advice;
    EXPECT_EQ(wxNOT_FOUND, advice.Find("which this installation requires")) << advice;
    EXPECT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
    const std::string log = server.LogText();
    EXPECT_EQ(std::string::npos, log.find("> USER")) << log;
    EXPECT_EQ(std::string::npos, log.find("> PASS")) << log;
    EXPECT_EQ(EFtpServerTls::UNKNOWN, GetFtpServerTls(peer));

    // Next again asks again; Yes lets the account test log in and go on,
    // and is remembered for the server.
    script.Then<wxDialog>([&](wxDialog& dialog) { reporting_test::Click(dialog.FindWindow(wxID_YES)); });
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() != PAGE_FTP_ACCOUNT; }, 60000));
    EXPECT_EQ(0u, script.StepsLeft());
    EXPECT_EQ(1u, boxes.shown.size());
    EXPECT_NE(std::string::npos, server.LogText().find("> USER"));
    EXPECT_EQ(EFtpServerTls::PLAIN_ALLOWED, GetFtpServerTls(peer));
}

TEST_F(AccountFtpTlsTest, ConfiguringAServerThatOfferedTlsBeforeRefusesItWhenItNowDoesNot)
{
    FaultServer server;
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(0, mkdir((server.Root() + "/site").c_str(), 0755));
    WizardHarness h;
    const std::string peer = m_hosting["TESSALY_FAULT_FTP_HOST"] + ":" + std::to_string(server.Port());
    ASSERT_TRUE(RememberFtpServerTls(peer, EFtpServerTls::OFFERED));
    // A saved installation on that server, configured again: only the
    // password is checked.
    h.Installer().GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, START_CONFIGURE);
    CAccountRecord& account = GetAccountRecord();
    account.host = m_hosting["TESSALY_FAULT_FTP_HOST"];
    account.userName = m_hosting["TESSALY_FAULT_FTP_USER"];
    account.remoteFolder = "site/";
    account.port = server.Port();
    account.protocol = PROTOCOL_FTP;
    h.Installer().SetRemote(true);
    h.Show(PAGE_FTP_ACCOUNT);
    auto& page = *static_cast<WizardPage_FTP_Account*>(h.Wizard().GetPage(PAGE_FTP_ACCOUNT));
    page.GetPanel()->GetTab(false).password->SetValue(m_hosting["TESSALY_FAULT_FTP_PASS"]);

    reporting_test::MessageBoxes boxes;
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return !boxes.shown.empty() && next->IsEnabled(); }, 30000));
    ASSERT_EQ(1u, boxes.shown.size());
    // Not the password's fault, and said so.
    const wxString text = boxes.shown[0].message;
    EXPECT_TRUE(text.StartsWith("The FTP server " + wxString::FromUTF8(peer) +
                                " offered encryption (TLS) before, but now refuses it"))
        << text;
    EXPECT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
    const std::string log = server.LogText();
    EXPECT_NE(std::string::npos, log.find("> AUTH TLS")) << log;
    EXPECT_EQ(std::string::npos, log.find("> USER")) << log;
}

TEST_F(AccountFtpTlsTest, TickedBoxRefusesAPlainServerBeforeTheLoginAndIsSaved)
{
    FaultServer server;
    ASSERT_GT(server.Port(), 0);
    ASSERT_EQ(0, mkdir((server.Root() + "/site").c_str(), 0755));

    WizardHarness h;
    h.Installer().SetRemote(true);
    h.Show(PAGE_FTP_ACCOUNT);
    auto& page = *static_cast<WizardPage_FTP_Account*>(h.Wizard().GetPage(PAGE_FTP_ACCOUNT));
    Wizard_Panel_FTP_Account* panel = page.GetPanel();
    const Wizard_Panel_FTP_Account::Tab& ftp = panel->GetTab(false);

    // FTP only: SFTP always encrypts, its tab has no such box.
    ASSERT_NE(nullptr, ftp.requireTls);
    EXPECT_EQ(nullptr, panel->GetTab(true).requireTls);
    EXPECT_EQ("Require encryption (TLS)", ftp.requireTls->GetLabel());
    EXPECT_FALSE(ftp.requireTls->GetValue());
    EXPECT_TRUE(ftp.requireTls->IsEnabled());

    TypeAccount(ftp, server);
    wizard_test::PressKey(ftp.requireTls, WXK_SPACE);
    ASSERT_TRUE(ftp.requireTls->GetValue());
    h.Screenshot("account-page-require-tls");

    reporting_test::MessageBoxes boxes;
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return !boxes.shown.empty() && next->IsEnabled(); }, 60000));
    h.Yield();
    ASSERT_EQ(1u, boxes.shown.size());
    const wxString advice = boxes.shown[0].message;
    EXPECT_TRUE(advice.StartsWith("Connection problem\n\n")) << advice;
    EXPECT_NE(wxNOT_FOUND,
              advice.Find("The FTP server does not offer encryption (TLS), which this installation "
                          "requires. The login was not sent."))
        << advice;
    EXPECT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
    // The server was asked for TLS and never saw the login.
    const std::string log = server.LogText();
    EXPECT_NE(std::string::npos, log.find("> AUTH TLS")) << log;
    EXPECT_EQ(std::string::npos, log.find("> USER")) << log;
    EXPECT_EQ(std::string::npos, log.find("> PASS")) << log;
    EXPECT_TRUE(h.Installer().IsFtpTlsRequired());
    h.Screenshot("account-page-require-tls-refused");

    // Saved with the installation; a continued one shows it, fixed.
    CInstallConfig saved(h.Installer(), h.Installer().GetDescriptor());
    ASSERT_TRUE(saved.Save());
    const wxString key = CTarget(h.Installer()).GetKey();
    h.Installer().SetFtpTlsRequired(false);
    CInstallConfig loaded(h.Installer(), h.Installer().GetDescriptor());
    ASSERT_TRUE(loaded.Load(key));
    EXPECT_TRUE(h.Installer().IsFtpTlsRequired());
    h.Installer().GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, START_CONTINUE);
    ftp.requireTls->SetValue(false);
    h.Wizard().ShowPage(h.Wizard().GetPage(PAGE_LOCAL_REMOTE), false);
    h.Yield();
    h.Wizard().ShowPage(&page, true);
    reporting_test::Pump(300);
    ASSERT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
    EXPECT_TRUE(ftp.requireTls->GetValue());
    EXPECT_FALSE(ftp.requireTls->IsEnabled());
    h.Screenshot("account-page-require-tls-continue");
}

} // namespace
