#include "CoreFixture.h"
#include "state/InstallConfig.h"

namespace
{

// The saved installations read their target from the core and restore it.
TEST_F(CoreTest, SaveAndLoadThroughTheCore)
{
    tessaly_test::TempFolder config;
    ScopedEnv home("XDG_CONFIG_HOME", config.Path().c_str());
    ScopedEnv dirs("XDG_CONFIG_DIRS", config.File("system").c_str());
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    GetAccountRecord().protocol = PROTOCOL_FTP;
    GetAccountRecord().host = "ftp.example.org";
    GetAccountRecord().userName = "alice";
    GetAccountRecord().password = "never-saved";
    GetAccountRecord().remoteFolder = "www/";
    installer.SetWebAddress(wxString("http://example.org/"));
    installer.SetWebServer(true); // the address is saved only then
    installer.SetStep(STEP_PACKAGE_UPLOADED, true);
    installer.SetStep(STEP_PRODUCT_VERIFIED, true);
    wxString key = CTarget(installer).GetKey();
    {
        CInstallConfig saved(installer, *m_descriptor);
        ASSERT_TRUE(saved.Save());
    }

    installer.SetPackageFolderName("other");
    installer.SetWebAddress(wxString());
    installer.SetRemote(false);
    installer.GetSteps().fill(false);
    CInstallConfig loaded(installer, *m_descriptor);
    std::vector<wxString> names;
    ASSERT_TRUE(loaded.ListSavedInstallations(names));
    ASSERT_EQ(std::vector<wxString>{key}, names);
    ASSERT_TRUE(loaded.Load(key));
    EXPECT_EQ("demo notes", installer.GetPackageFolderName());
    EXPECT_EQ("http://example.org/", installer.GetWebAddress());
    EXPECT_TRUE(installer.IsRemote());
    EXPECT_TRUE(installer.GetStep(STEP_PACKAGE_UPLOADED));
    EXPECT_TRUE(installer.GetStep(STEP_PRODUCT_VERIFIED));
    EXPECT_FALSE(installer.GetStep(STEP_POST_INSTALL_SCRIPT));
    EXPECT_EQ("ftp.example.org", loaded.GetHost());
    EXPECT_EQ(std::string::npos,
              tessaly_test::ReadFile(loaded.GetUserFilePath().ToStdString()).find("never-saved"));
}

} // namespace
