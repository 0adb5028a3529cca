#include "CoreFixture.h"
#include "package/PackageSections.h"

#include <regex>

namespace
{

TEST_F(CoreTest, BuildingUnpacksTheSectionsAndLoadsTheDescriptor)
{
    AddTypicalDescriptor();
    m_package.SetLocaleTarGz(
        {{"locale-files/", ""}, {"locale-files/de/", ""}, {"locale-files/de/README.txt", "x"}});
    CInstaller& installer = Build();

    EXPECT_TRUE(installer.WereLocaleFilesUnpacked());
    EXPECT_EQ("Demo Notes", m_descriptor->GetProductName());
    EXPECT_EQ("demo notes", installer.GetPackageFolderName());
    EXPECT_EQ("demo notes", GetAccountRecord().packageFolderName);
    EXPECT_EQ(PAYLOAD_TGZ, installer.GetPayloadKind());
    EXPECT_EQ(std::vector<std::string>{"de"}, installer.GetLocaleFiles().GetLanguages());
    EXPECT_TRUE(tessaly_test::FileExists(ProgramFolder() + "quarvel_installer_packager_unpack_tmp"));
    EXPECT_TRUE(tessaly_test::FileExists(ProgramFolder() + "locale-files/de/README.txt"));

    // Initial choices.
    EXPECT_TRUE(installer.IsRemote());
    EXPECT_TRUE(installer.IsParallelUpload());
    EXPECT_EQ(5, installer.GetUploadConnections());
    EXPECT_EQ("644", installer.GetServerCapabilities().filePermission);
    EXPECT_EQ("755", installer.GetServerCapabilities().folderPermission);
    for (int step = 0; step < STEP_COUNT; ++step)
        EXPECT_FALSE(installer.GetStep(step));
    for (int setting = 0; setting < VERIFIED_COUNT; ++setting)
        EXPECT_FALSE(installer.IsVerified(setting));
    EXPECT_TRUE(installer.GetWebAddress().empty());
    EXPECT_EQ(START_FRESH, installer.GetStartMode());
    EXPECT_EQ(ProgramFolder(), installer.GetProgramFolder());
    EXPECT_EQ(ProgramFolder() + "../", installer.GetLogFolder());
    EXPECT_EQ(wxString(PackagePath()), installer.GetInstallerPath());
    EXPECT_EQ("kdr-helper.php", installer.GetHelperScriptName());
    EXPECT_EQ("kdr-config.php", installer.GetConfigTestFileName());
}

struct WebServerCase {
    const char* what;
    int item;
    bool isText;
    bool needsWebServer;
};

TEST_F(CoreTest, WebServerIsNeededForPostInstallLaunchPageOrEncodedFiles)
{
    const WebServerCase cases[] = {
        {"post-install page", ITEM_POST_INSTALL_PAGE, true, true},
        {"launch page", ITEM_LAUNCH_PAGE, true, true},
        {"encoded files", ITEM_ENCODED_FILES, false, true},
        {"none of them", ITEM_ALL_BINARY, false, false},
    };
    for (const WebServerCase& c : cases) {
        SCOPED_TRACE(c.what);
        tessaly_test::TempFolder work;
        tessaly_test::TestPackage package(work.Path());
        if (c.isText)
            package.AddString(c.item, "index.php");
        else
            package.AddInt(c.item, 1);
        ASSERT_TRUE(package.Write(PackagePath()));
        CPackageFile file(PackagePath());
        ASSERT_TRUE(file.ReadTrailer());
        CPackageDescriptor descriptor;
        CInstaller installer(descriptor, file, ProgramPath(), PackagePath(), "4", "1", "");
        EXPECT_EQ(c.needsWebServer, installer.NeedsWebServer());
        EXPECT_EQ(c.needsWebServer, installer.UsesWebServer());
    }
}

TEST_F(CoreTest, AFailedLocaleSectionLeavesTheDescriptorUnloaded)
{
    AddTypicalDescriptor();
    m_package.SetLocaleRaw("this is no archive");
    CInstaller& installer = Build();

    EXPECT_FALSE(installer.WereLocaleFilesUnpacked());
    EXPECT_TRUE(m_descriptor->GetProductName().empty());
    EXPECT_TRUE(installer.GetPackageFolderName().empty());
    EXPECT_TRUE(installer.UsesWebServer());
    EXPECT_EQ(PAYLOAD_NONE, installer.GetPayloadKind());
    // The log is open but has no header.
    ASSERT_EQ(1u, LogFiles().size());
    EXPECT_EQ("", LogText());
    installer.LogText("still logging\n");
    EXPECT_NE(std::string::npos, LogText().find("still logging"));
}

TEST_F(CoreTest, WorkFolderNameAndPaths)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    std::regex shape("kdr-work-dir-[0-9]{12}");
    wxString first = installer.GetWorkFolderName();
    EXPECT_TRUE(std::regex_match(first.ToStdString(), shape)) << first;

    // The package folder name "demo notes" holds a space.
    EXPECT_EQ("demo notes/" + first, installer.GetWorkFolderPath(false));
    EXPECT_EQ("demo%20notes/" + first, installer.GetWorkFolderPath(true));
    EXPECT_EQ("demo notes/" + first + "/modetestdir", installer.GetModeTestPath());

    installer.SetPackageFolderName("");
    EXPECT_EQ(first, installer.GetWorkFolderPath(false));
    EXPECT_NE(std::string::npos, LogText().find("Package Folder Name: \n"));

    bool changed = false;
    for (int attempt = 0; attempt < 5 && !changed; ++attempt) {
        installer.NewWorkFolderName();
        changed = installer.GetWorkFolderName() != first;
    }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(std::regex_match(installer.GetWorkFolderName().ToStdString(), shape));

    installer.SetWorkFolderName("");
    EXPECT_TRUE(installer.GetWorkFolderPath(false).empty());
    EXPECT_TRUE(installer.GetWorkFolderPath(true).empty());
}

TEST_F(CoreTest, CreatedItemsKeepTheirTarget)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    GetAccountRecord().host = "ftp.first.org";
    installer.AddCreatedFolder("www/demo", false);
    EXPECT_TRUE(installer.AddCreatedFile("www/demo/a.php", true));

    GetAccountRecord().host = "ftp.second.org";
    // A file is recorded once; the first record stays.
    EXPECT_FALSE(installer.AddCreatedFile("www/demo/a.php", false));
    // Case matters.
    EXPECT_TRUE(installer.AddCreatedFile("www/demo/A.php", false));
    // A folder recorded again replaces its record.
    installer.AddCreatedFolder("www/demo", true);
    installer.AddCreatedFolder("www/demo/sub", false);

    const std::vector<CCreatedItem>& files = installer.GetCreatedFiles();
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ("ftp.first.org", files[0].target.GetHost());
    EXPECT_TRUE(files[0].temporary);
    EXPECT_FALSE(files[0].folder);
    EXPECT_EQ("demo notes", files[0].target.GetPackageFolderName());

    const std::vector<CCreatedItem>& folders = installer.GetCreatedFolders();
    ASSERT_EQ(2u, folders.size());
    EXPECT_EQ("www/demo", folders[0].path);
    EXPECT_EQ("ftp.second.org", folders[0].target.GetHost());
    EXPECT_TRUE(folders[0].temporary);
    EXPECT_TRUE(folders[0].folder);
    EXPECT_EQ("www/demo/sub", folders[1].path);
}

// The intro page records its choice on the start phase; every page and flow
// after it asks the core. A value meant for another phase or key must not
// change what they are told.
TEST_F(CoreTest, TheStartModeIsTheOneChosenOnTheStartPhase)
{
    AddTypicalDescriptor();
    CInstaller& installer = Build();
    CInstallerModel& model = installer.GetModel();
    CPhase* start = model.GetPhase(PHASE_START);
    ASSERT_NE(nullptr, start);
    for (int mode : {START_CONTINUE, START_CONFIGURE, START_FRESH, START_CONFIGURE}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(start->SetValue(kStartModeKey, mode));
        EXPECT_EQ(mode, installer.GetStartMode());

        EXPECT_FALSE(model.GetPhase(PHASE_FTP)->SetValue(kStartModeKey, START_CONTINUE));
        EXPECT_FALSE(start->SetValue(kStartModeKey + 1, START_CONTINUE));
        EXPECT_EQ(mode, installer.GetStartMode());
    }
}

} // namespace
