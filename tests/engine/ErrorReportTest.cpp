// The error report posted to the report endpoint double of the hosting
// stack, which keeps every report it receives.
#include "TestSite.h"
#include "TestTaskContext.h"
#include "engine/loader/MakerSites.h"
#include "state/AccountRecord.h"
#include "support/HostingEnv.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using namespace engine_test;

class ErrorReportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_installation.AddTypicalDescriptor();
        m_installation.Package().AddString(ITEM_MANUFACTURER_EMAIL, "maker@example.org");
        m_installation.Build();
        m_marker = transfer_test::UniqueName("report");
        m_endpoint = wxString::FromUTF8(HostingEnv::Get()["TESSALY_REPORT_URL"] + "/kdr/mailer.php");
    }
    void TearDown() override { GetAccountRecord() = m_savedAccount; }
    CInstaller& Installer() { return m_installation.Installer(); }

    CAccountRecord m_savedAccount = GetAccountRecord();
    TestInstallation m_installation;
    std::string m_marker;
    wxString m_endpoint;
};

TEST_F(ErrorReportTest, ReportCarriesTheFieldsAndTheLogWithPasswordsMasked)
{
    const std::string accountPassword = "ftp-S3cret-pass";
    const std::string webPassword = "web-S3cret-pass";
    GetAccountRecord().password = wxString::FromUTF8(accountPassword);
    Installer().Log("Connecting with password " + wxString::FromUTF8(accountPassword) + "\n");
    Installer().Log("Reply had a=b&c=d in it\n");
    // Set after the line was written: masked when the report is made.
    Installer().Log("Web login " + wxString::FromUTF8(webPassword) + "\n");
    Installer().SetWebPassword(wxString::FromUTF8(webPassword));

    CReportContact contact{"Ann Example", "ann@example.org", "+43 1 234"};
    const wxString message = wxString::FromUTF8(m_marker) + " upload failed & stopped = yes";
    ASSERT_TRUE(Installer().SendErrorReport(m_endpoint, message, contact));

    const std::vector<std::string> reports = tessaly_test::StoredReportsWith(m_marker);
    ASSERT_EQ(1u, reports.size());
    const std::string& report = reports[0];
    EXPECT_EQ(std::string::npos, report.find(accountPassword)) << report;
    EXPECT_EQ(std::string::npos, report.find(webPassword)) << report;
    EXPECT_NE(std::string::npos, report.find("Connecting with password ********"));
    EXPECT_NE(std::string::npos, report.find("Web login ********"));
    // Values arrive whole: PHP's own form parsing sees each field.
    EXPECT_NE(std::string::npos, report.find("\"msg\": \"" + m_marker + " upload failed & stopped = yes\""));
    EXPECT_NE(std::string::npos, report.find("\"name\": \"Ann Example\""));
    EXPECT_NE(std::string::npos, report.find("\"email\": \"ann@example.org\""));
    EXPECT_NE(std::string::npos, report.find("\"tel\": \"+43 1 234\""));
    EXPECT_NE(std::string::npos, report.find("\"package-name\": \"Demo Notes\""));
    EXPECT_NE(std::string::npos, report.find("Reply had a=b&c=d in it"));
    EXPECT_NE(std::string::npos, report.find("Package name:"));
    // The two manufacturer keys carry their values without "=".
    EXPECT_NE(std::string::npos,
              report.find("&manufacturernot%20set&manufacturer-emailmaker%40example.org&\""));
}

TEST_F(ErrorReportTest, OnlyExactlyOkCountsAsAccepted)
{
    TestSite site("report");
    ASSERT_TRUE(site.Write("ok.php", "<?php echo 'OK';"));
    ASSERT_TRUE(site.Write("ok-newline.php", "<?php echo \"OK\\n\";"));
    ASSERT_TRUE(site.Write("lower.php", "<?php echo 'ok';"));
    ASSERT_TRUE(site.Write("error.php", "<?php http_response_code(500);"));
    const CReportContact contact;
    EXPECT_TRUE(Installer().SendErrorReport(wxString::FromUTF8(site.WebUrl() + "ok.php"), "m", contact));
    EXPECT_FALSE(
        Installer().SendErrorReport(wxString::FromUTF8(site.WebUrl() + "ok-newline.php"), "m", contact));
    EXPECT_FALSE(Installer().SendErrorReport(wxString::FromUTF8(site.WebUrl() + "lower.php"), "m", contact));
    EXPECT_FALSE(Installer().SendErrorReport(wxString::FromUTF8(site.WebUrl() + "error.php"), "m", contact));
    EXPECT_FALSE(Installer().SendErrorReport("http://127.0.0.9:9/kdr/mailer.php", "m", contact));
}

// The endpoint's certificate is signed by a CA this machine does not trust:
// the report is refused rather than sent without verification.
TEST_F(ErrorReportTest, CertificateThatDoesNotVerifyIsRefused)
{
    const wxString https =
        wxString::FromUTF8(HostingEnv::Get()["TESSALY_REPORT_HTTPS_URL"] + "/kdr/mailer.php");
    EXPECT_FALSE(Installer().SendErrorReport(https, wxString::FromUTF8(m_marker), CReportContact()));
    EXPECT_TRUE(tessaly_test::StoredReportsWith(m_marker).empty());
}

TEST_F(ErrorReportTest, TheFallbackEndpointIsTriedOnce)
{
    const std::string config = std::string(getenv("XDG_CONFIG_HOME")) + "/tessaly";
    mkdir(config.c_str(), 0700);
    const std::string settings = config + "/maker-sites.conf";
    ASSERT_TRUE(tessaly_test::WriteFile(settings,
                                        "report_host = 127.0.0.9:9\nreport_host_fallback = 127.0.0.9:10\n"));
    EXPECT_FALSE(SendErrorReportToMaker(Installer(), "m", CReportContact()));
    unlink(settings.c_str());
    const std::string log = m_installation.LogText();
    EXPECT_NE(std::string::npos, log.find("Error report to https://127.0.0.9:9/kdr/mailer.php failed"));
    EXPECT_NE(std::string::npos, log.find("Error report to https://127.0.0.9:10/kdr/mailer.php failed"));
}

} // namespace
