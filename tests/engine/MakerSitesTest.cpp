// The maker's sites: compiled defaults and the settings file that overrides
// them, with https as the only scheme.
#include "engine/loader/MakerSites.h"
#include "TestTaskContext.h"
#include "core/Installer.h"
#include "transfer/TrustStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using namespace engine_test;

class MakerSitesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* config = getenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(config);
        m_folder = std::string(config) + "/tessaly";
        mkdir(m_folder.c_str(), 0700);
        m_path = m_folder + "/maker-sites.conf";
    }
    void TearDown() override { unlink(m_path.c_str()); }
    void WriteSettings(const std::string& text) { ASSERT_TRUE(tessaly_test::WriteFile(m_path, text)); }

    std::string m_folder;
    std::string m_path;
};

TEST_F(MakerSitesTest, DefaultsWithoutASettingsFile)
{
    const CMakerSites sites = GetMakerSites();
    const CMakerSites defaults;
    EXPECT_EQ(defaults.downloadHost, sites.downloadHost);
    EXPECT_EQ(defaults.reportHost, sites.reportHost);
    EXPECT_EQ(kMakerHelpSite, sites.helpSite);
    EXPECT_EQ("https://" + defaults.reportHost + "/kdr/mailer.php", ReportEndpoint(sites).ToStdString());
    EXPECT_EQ("https://" + defaults.reportHostFallback + "/kdr/mailer.php",
              ReportFallbackEndpoint(sites).ToStdString());
    // A certificate problem at the maker's hosts is never offered for trust.
    EXPECT_TRUE(IsMakerHost(defaults.downloadHost));
    EXPECT_TRUE(IsMakerHost(defaults.reportHostFallback));
}

TEST_F(MakerSitesTest, SettingsFileOverridesKeyByKey)
{
    WriteSettings("# private mirror\n"
                  "download_host = mirror.example.net:8443/tessaly\n"
                  "report_host=https://reports.example.net\n"
                  "help_site = help.example.net/docs/\n"
                  "support_address = help@example.net\n"
                  "unknown_key = ignored\n");
    const CMakerSites sites = GetMakerSites();
    const CMakerSites defaults;
    EXPECT_EQ("mirror.example.net:8443/tessaly", sites.downloadHost);
    EXPECT_EQ(defaults.downloadHostFallback, sites.downloadHostFallback);
    EXPECT_EQ("reports.example.net", sites.reportHost);
    EXPECT_EQ("https://help.example.net/docs/", sites.helpSite);
    EXPECT_EQ("help@example.net", sites.supportAddress);
    EXPECT_EQ("https://reports.example.net/kdr/mailer.php", ReportEndpoint(sites));
    EXPECT_TRUE(IsMakerHost("mirror.example.net"));
}

TEST_F(MakerSitesTest, UnusableValuesKeepTheDefault)
{
    WriteSettings("download_host = http://plain.example.net\n"
                  "download_host_fallback = user:pw@evil.example.net\n"
                  "report_host = reports.example.net/?x=1\n"
                  "report_host_fallback =\n"
                  "help_site = ftp://help.example.net/\n"
                  "support_address = not an address\n");
    const CMakerSites sites = GetMakerSites();
    const CMakerSites defaults;
    EXPECT_EQ(defaults.downloadHost, sites.downloadHost);
    EXPECT_EQ(defaults.downloadHostFallback, sites.downloadHostFallback);
    EXPECT_EQ(defaults.reportHost, sites.reportHost);
    EXPECT_EQ(defaults.reportHostFallback, sites.reportHostFallback);
    EXPECT_EQ(defaults.helpSite, sites.helpSite);
    EXPECT_EQ(defaults.supportAddress, sites.supportAddress);
}

TEST_F(MakerSitesTest, HelpAddressesUseTheConfiguredHelpSite)
{
    WriteSettings("help_site = https://help.example.net/tessaly/\n");
    TestInstallation installation;
    installation.AddTypicalDescriptor();
    CInstaller& installer = installation.Build();
    EXPECT_EQ("https://help.example.net/tessaly/", installer.GetHelpUrl(12));
    EXPECT_TRUE(installer.GetHelpUrl(1).StartsWith("https://help.example.net/tessaly/?page=intro&"));
}

} // namespace
