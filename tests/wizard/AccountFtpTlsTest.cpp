// The FTP tab's "Require encryption (TLS)" box in a real wizard: ticked with
// the keyboard, it makes the account test refuse a plain FTP server (the
// fault server) before the login is sent; the choice is saved with the
// installation and shown again, fixed, when the installation is continued.
#include "PageTestSupport.h"
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "core/InstallerModel.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "transfer/CurlManager.h"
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
#include <wx/textctrl.h>

using wizard_test::WizardHarness;

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A private tests/hosting/fault_ftpd.py (plain FTP only) on a free port.
class PlainFtpServer
{
  public:
    explicit PlainFtpServer(const std::map<std::string, std::string>& hosting) : m_hosting(hosting)
    {
        char folder[] = "/tmp/tessaly-plain-ftp.XXXXXX";
        if (!mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string root = m_folder + "/root";
        mkdir(root.c_str(), 0755);
        mkdir((root + "/site").c_str(), 0755);
        std::ofstream(m_folder + "/control.json") << "{}";
        const std::string portFile = m_folder + "/port";
        std::string script = hosting.at("TESSALY_FAULT_FTPD");
        std::vector<std::string> args = {"/usr/bin/python3", script,
                                         "--root", root,
                                         "--host", hosting.at("TESSALY_FAULT_FTP_HOST"),
                                         "--port", "0",
                                         "--port-file", portFile,
                                         "--user", hosting.at("TESSALY_FAULT_FTP_USER"),
                                         "--password", hosting.at("TESSALY_FAULT_FTP_PASS"),
                                         "--log", Log(),
                                         "--control", m_folder + "/control.json"};
        const pid_t pid = fork();
        if (pid == 0) {
            freopen((m_folder + "/ftpd.out").c_str(), "w", stdout);
            freopen((m_folder + "/ftpd.out").c_str(), "a", stderr);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        m_pid = pid;
        for (int i = 0; i < 100 && m_port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_port = atoi(ReadAll(portFile).c_str());
        }
    }
    ~PlainFtpServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_folder.size() > 5)
            system(("rm -rf '" + m_folder + "'").c_str());
    }
    int Port() const { return m_port; }
    std::string Log() const { return m_folder + "/ftpd.log"; }

  private:
    std::map<std::string, std::string> m_hosting;
    std::string m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
};

class AccountFtpTlsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_hosting = reporting_test::HostingVariables();
        CCurlManager::SetActiveMode(false);
        GetAccountRecord() = CAccountRecord();
    }
    void TearDown() override
    {
        CCurlManager::SetFtpTlsRequired(false);
        GetAccountRecord() = CAccountRecord();
    }
    std::map<std::string, std::string> m_hosting;
};

TEST_F(AccountFtpTlsTest, TickedBoxRefusesAPlainServerBeforeTheLoginAndIsSaved)
{
    if (m_hosting["TESSALY_FAULT_FTPD"].empty())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    PlainFtpServer server(m_hosting);
    ASSERT_GT(server.Port(), 0);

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

    reporting_test::Type(ftp.host, m_hosting["TESSALY_FAULT_FTP_HOST"]);
    reporting_test::Type(ftp.userName, m_hosting["TESSALY_FAULT_FTP_USER"]);
    reporting_test::Type(ftp.password, m_hosting["TESSALY_FAULT_FTP_PASS"]);
    reporting_test::Type(ftp.port, std::to_string(server.Port()));
    reporting_test::Type(ftp.folder, "site");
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
    EXPECT_NE(wxNOT_FOUND, advice.Find("The FTP server does not offer encryption (TLS), which this installation "
                                       "requires. The login was not sent."))
        << advice;
    EXPECT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
    // The server was asked for TLS and never saw the login.
    const std::string log = ReadAll(server.Log());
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
