// Task 6's ping against the real Apache of the hosting stack: each kind of
// answer the web server can give yields its own message.
#include "TestSite.h"
#include "TestTaskContext.h"
#include "engine/workers/Tasks.h"
#include "transfer/InstallerListener.h"
#include "transfer/TrustStore.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace
{

using namespace engine_test;

// Each test gets a fresh site and installer pointed at the site over FTP. The listener is declared
// after the installation, so it is destroyed first; TearDown detaches it before then, so the
// installer does not keep a pointer to a destroyed listener.
class WebServerPingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_site = std::make_unique<TestSite>("ping");
        m_installation.AddTypicalDescriptor("demo-app");
        CInstaller& installer = m_installation.Build();
        m_site->UseFtp(installer);
        // This is relative to the site folder, in the form that Write and Path expect.
        m_workFolder = installer.GetWorkFolderPath(false).ToStdString();
        installer.AttachListener(&m_listener);
    }
    void TearDown() override
    {
        if (m_installation.Built())
            m_installation.Installer().AttachListener(nullptr);
    }
    // Places a ping script of the given content into the work folder.
    void PlacePing(const std::string& content)
    {
        // The key is written again with every script because the case loop removes the whole
        // demo-app tree before each case.
        ASSERT_TRUE(m_site->PlaceHelperKey(m_installation.Installer()));
        ASSERT_TRUE(m_site->Write(m_workFolder + "/kdr-ping.php", content));
    }
    // Runs the ping; answers the error message, empty when it passed.
    wxString Ping()
    {
        // A fresh context for each ping means its Errors() holds only this ping's failure.
        TestTaskContext context(m_installation.Installer());
        const bool passed = TestWebServer(context);
        EXPECT_EQ(passed, context.Errors().empty());
        if (passed)
            return wxString();
        // A failed ping must give exactly one error for the web server test step, with no report
        // offer, no waiting and code -1.
        EXPECT_EQ(1u, context.Errors().size());
        EXPECT_EQ(STEP_WEB_SERVER_TEST, context.Errors()[0].step);
        EXPECT_FALSE(context.Errors()[0].offerReport);
        EXPECT_FALSE(context.Errors()[0].waitForAnswer);
        EXPECT_EQ(-1, context.Errors()[0].code);
        return context.Errors()[0].message;
    }

    std::unique_ptr<TestSite> m_site;
    TestInstallation m_installation;
    RecordingListener m_listener;
    std::string m_workFolder;
};

TEST_F(WebServerPingTest, TheRealPingScriptPasses)
{
    PlacePing(ServerScript("ping.php"));
    EXPECT_EQ(wxString(), Ping());
    EXPECT_TRUE(m_listener.Errors().empty());
}

TEST_F(WebServerPingTest, AnswersOtherThanPongNameTheirCause)
{
    struct Case {
        const char* what;
        std::string script;   // the ping script's content, empty for none
        std::string htaccess; // the work folder's .htaccess, if any
        std::string expected; // the message's beginning
    };
    // Both a trailing newline and "Pong" with a capital P lead to the same message as an
    // unreachable host.
    const std::string unreachable =
        "Unable to connect to the host '127.0.0.2'\n"
        "Please check settings, check whether the server is available and click Next "
        "to try again.";
    const Case cases[] = {
        {"a line break after pong", "<?php echo \"pong\\n\";", "", unreachable},
        {"another word", "<?php echo 'Pong';", "", unreachable},
        {"a missing work folder", "", "",
         "A folder 'demo-app' has been created, but cannot be located on the web "
         "server.\n\nEither the install location URL"},
        {"a folder the server refuses", "<?php echo 'pong';", "Require all denied\n",
         "The folder 'demo-app' has been created, but access was denied to the folder by the web server.\n\n"
         "Please check folder permissions on the target web server, then click Next to retry."},
        {"a permanent redirection", "<?php header('Location: /elsewhere/', true, 301);", "",
         "Unexpected server redirection (301)\n\nWe can contact your server but the web server redirects to "
         "a "
         "different URL.\nCheck the URL"},
        {"a redirection by the server", "<?php echo 'pong';", "Redirect 302 / http://127.0.0.2/\n",
         "Unexpected server redirection (302)"},
        {"a login", "<?php header('WWW-Authenticate: Basic realm=\"x\"', true, 401);", "", "ACCESS"},
        {"a server error", "<?php http_response_code(500); echo 'Internal error';", "",
         "A server error (code 500) was encountered\nwhile testing HTTP settings.\n\nPlease check settings, "
         "then "
         "click Next to try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing demo-app first means no script or .htaccess from the previous case remains; the
        // case with an empty script places nothing, so the work folder is missing.
        transfer_test::RemoveTree(m_site->Path("demo-app"));
        if (!c.script.empty())
            PlacePing(c.script);
        if (!c.htaccess.empty()) {
            ASSERT_TRUE(m_site->Write(m_workFolder + "/.htaccess", c.htaccess));
        }
        const wxString message = Ping();
        // Only the start is compared because several messages go on with further advice.
        EXPECT_TRUE(message.StartsWith(wxString::FromUTF8(c.expected))) << message;
        if (c.expected == "ACCESS") {
            // The login case must give "ACCESS" alone, not merely start with it.
            EXPECT_EQ("ACCESS", message);
        }
    }
    // The page hears of each failure as step 7.
    EXPECT_EQ(8, m_listener.Count(Report::ERROR, STEP_WEB_SERVER_TEST));
}

// The site over HTTPS (self-signed): the pinned key passes without a
// question; another pinned key is refused without one, and the message says
// which line of the trust file to remove.
TEST_F(WebServerPingTest, APinnedCertificateThatChangedIsRefusedNamingTheTrustFileLine)
{
    const transfer_test::HostingEnv& env = transfer_test::HostingEnv::Get();
    // The text after "://" is the host as it appears at the start of each line of the trust file.
    const std::string https = env["TESSALY_HTTPS_URL"];
    const std::string host = https.substr(https.find("://") + 3);
    std::string address = m_site->WebUrl();
    // Replaces the scheme of the site's address with "https" and keeps the rest, so the same site
    // is requested over HTTPS.
    address.replace(0, address.find("://"), "https");
    m_installation.Installer().SetWebAddress(wxString::FromUTF8(address));
    PlacePing(ServerScript("ping.php"));
    transfer_test::TestTrustPrompt& prompt = transfer_test::Prompt();
    // A copy of the prompt's settings, restored at the end for the tests that follow.
    const transfer_test::TestTrustPrompt before = prompt;
    prompt.trustCertificates = true;
    // The counter is reset, so any certificate question the ping asks would show up; both pings
    // expect none.
    prompt.certificateQuestions = 0;
    const std::string pins = GetTrustedHostsPath();
    const std::string pinned = CertificatePin(transfer_test::ReadFile(env["TESSALY_HTTPS_CERT"]));
    // The process's pins (the stack's FTP server) stay for the tests after this one.
    const std::string earlier = transfer_test::ReadFile(pins);

    // Adds a line that pairs the host with the pin computed from the stack's own certificate, so
    // the first ping must pass.
    ASSERT_TRUE(transfer_test::WriteFile(pins, earlier + host + " " + pinned + "\n"));
    EXPECT_EQ(wxString(), Ping());

    const std::string other = host + " sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
    // A different pin for the same host makes the server's certificate count as changed.
    ASSERT_TRUE(transfer_test::WriteFile(pins, earlier + other));
    const wxString message = Ping();
    EXPECT_EQ(wxString::Format("The certificate of the web server %s has changed since it was trusted. The "
                               "connection was refused. If the server's certificate was replaced on purpose, "
                               "remove the server's line from %s.",
                               wxString::FromUTF8(host), wxString::FromUTF8(pins)),
              message);
    EXPECT_EQ(0, prompt.certificateQuestions);
    // A refusal leaves the trust file exactly as it was written.
    EXPECT_EQ(earlier + other, transfer_test::ReadFile(pins));
    // The same message must also appear in the installer's log.
    EXPECT_NE(std::string::npos, m_installation.LogText().find(message.ToStdString()));

    // Restores the pins and the prompt for the later tests in the process.
    transfer_test::WriteFile(pins, earlier);
    prompt = before;
}

TEST_F(WebServerPingTest, NoServerAtTheAddress)
{
    m_installation.Installer().SetWebAddress(wxString("http://127.0.0.9:9/"));
    const wxString message = Ping();
    // The host in the message keeps its port.
    EXPECT_TRUE(message.StartsWith("Unable to connect to the host '127.0.0.9:9'\n")) << message;
}

TEST_F(WebServerPingTest, WithoutAPackageFolderTheMessageNamesTheWorkFolder)
{
    // With no package folder name, the missing-folder message names the work folder instead.
    m_installation.Installer().SetPackageFolderName(wxString());
    const wxString message = Ping();
    const wxString expected =
        "A folder '" + m_installation.Installer().GetWorkFolderName() + "' has been created";
    EXPECT_TRUE(message.StartsWith(expected)) << message;
}

} // namespace
