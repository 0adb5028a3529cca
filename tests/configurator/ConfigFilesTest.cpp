// What the configuration tool decides without a window: the files' states
// by digest, the addresses it opens, and the record of a configured
// installation; on the demo as tessaly-pack packs it.
#include "configurator/ConfigAddresses.h"
#include "configurator/ConfigFileSet.h"
#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "state/InstallConfig.h"
#include "support/DriverRunFolder.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace
{

using tessaly_test::ReadFile;

class ConfigFiles : public testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string command = std::string(TESSALY_PACK) + " --manifest '" + TESSALY_SOURCE_DIR +
                                    "/examples/demo.manifest.json' -o '" + m_folder.PackagePath() +
                                    "' >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0);
        m_package = std::make_unique<CPackageFile>(m_folder.PackagePath());
        ASSERT_TRUE(m_package->ReadTrailer());
        m_descriptor = std::make_unique<CPackageDescriptor>();
        m_installer = std::make_unique<CInstaller>(*m_descriptor, *m_package, m_folder.ProgramPath(),
                                                   m_folder.PackagePath(), "4", "1", std::string());
        ASSERT_EQ(m_descriptor->GetConfigFiles(), std::vector<std::string>{"config.php"});
    }

    tessaly_test::TempFolder m_config;
    tessaly_test::ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_config.Path()};
    tessaly_test::DriverRunFolder m_folder;
    std::unique_ptr<CPackageFile> m_package;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
};

} // namespace

TEST_F(ConfigFiles, StatesFollowTheWorkingTextAndTheDigest)
{
    const std::string packaged = ReadFile(std::string(TESSALY_SOURCE_DIR) + "/examples/demo-app/config.php");
    CConfigFileSet files(*m_descriptor);
    m_descriptor->SetConfigContent(0, packaged);
    files.Reload();
    EXPECT_EQ(files.State(0), EConfigFileState::UNCONFIGURED);
    EXPECT_FALSE(files.HasUnsavedItems());
    EXPECT_FALSE(files.AllConfigured());

    files.SetText(0, files.GetText(0) + "// mine\n");
    EXPECT_EQ(files.State(0), EConfigFileState::UNSAVED);
    EXPECT_TRUE(files.HasUnsavedItems());
    // Put back exactly: not unsaved any more.
    files.SetText(0, wxString::FromUTF8(packaged.c_str()));
    EXPECT_EQ(files.State(0), EConfigFileState::UNCONFIGURED);

    // What the save wrote becomes the installation's content.
    m_descriptor->SetConfigContent(0, packaged + "// mine\n");
    files.Reload();
    EXPECT_EQ(files.State(0), EConfigFileState::CONFIGURED);
    EXPECT_TRUE(files.AllConfigured());
    EXPECT_EQ(files.Records().size(), 1u);
    EXPECT_EQ(files.Records()[0].extension, "php");
}

TEST_F(ConfigFiles, NamesAndExtensions)
{
    const struct {
        const char* path;
        const char* extension;
        const char* item;
    } cases[] = {
        {"config.php", "php", "config.php"},
        {"conf/site.INI", "INI", "site.INI"},
        {"config\\settings.json", "json", "settings.json"},
        {"settings/config", "settings/config", "config"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigFileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(ConfigFileItemName(c.path), c.item) << c.path;
    }
    CConfigFileSet files(*m_descriptor);
    EXPECT_EQ(files.Find("config.php"), 0);
    EXPECT_EQ(files.Find("settings.ini"), -1);
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(ConfigFiles, TheLaunchAddressNeverCarriesTheLogin)
{
    m_installer->SetPackageFolderName("demo-notes");
    m_installer->SetWebAddress(wxString("http://www.example.com/shop/"));
    m_installer->SetWebUserName("admin");
    m_installer->SetWebPassword("s3cret");
    m_installer->SetWebServer(true);
    EXPECT_TRUE(CanLaunch(*m_installer));
    EXPECT_EQ(LaunchAddress(*m_installer), "http://www.example.com/shop/demo-notes/index.php");

    // Without a usable address or a web server there is nothing to open.
    for (const char* address : {"", "http://", "www.example.com"}) {
        m_installer->SetWebAddress(wxString(address));
        EXPECT_FALSE(CanLaunch(*m_installer)) << address;
        EXPECT_EQ(LaunchAddress(*m_installer), "") << address;
    }
    m_installer->SetWebAddress(wxString("http://www.example.com/"));
    m_installer->SetWebServer(false);
    EXPECT_FALSE(CanLaunch(*m_installer));
    // The demo's post-install page does not wait for the configuration.
    m_installer->SetWebServer(true);
    EXPECT_EQ(PostInstallAddressAfterSave(*m_installer), "");
}

TEST_F(ConfigFiles, OnlyAConfiguredInstallationIsRecordedAsConfigured)
{
    m_installer->SetRemote(false);
    m_installer->SetLocalFolder("/var/www/html");
    m_installer->SetPackageFolderName("demo-notes");
    CConfigFileSet files(*m_descriptor);
    m_descriptor->SetConfigContent(
        0, ReadFile(std::string(TESSALY_SOURCE_DIR) + "/examples/demo-app/config.php"));
    files.Reload();
    EXPECT_FALSE(RecordProductConfigured(*m_installer, files));
    EXPECT_FALSE(m_installer->GetStep(STEP_PRODUCT_CONFIGURED));

    m_descriptor->SetConfigContent(0, "<?php $config = array();\n");
    files.Reload();
    ASSERT_TRUE(RecordProductConfigured(*m_installer, files));
    CInstallConfig config(*m_installer, *m_descriptor);
    std::vector<wxString> names;
    ASSERT_TRUE(config.ListSavedInstallations(names));
    CStepRecord steps{};
    ASSERT_TRUE(config.ReadSteps(names[0], steps));
    EXPECT_TRUE(steps[STEP_PRODUCT_CONFIGURED]);
}
