// The configuration files fetched (task 8) and saved (task 9) on the
// hosting stack and in a local folder: round trips through the descriptor's
// content slots, the permissions set after saving, the refused login that
// makes the tool ask for the password, and the messages that say what is
// missing.
#include "RemoteInstallSupport.h"

#include "engine/configuration/ConfigFileRecord.h"
#include "engine/workers/Tasks.h"
#include "state/AccountRecord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using namespace engine_test;
using namespace transfer_test;

// The package tree behind every test here. Entries ending in "/" are folders with no content. Both
// configuration files are given mode 0644, so a file whose permission text is empty, or whose
// texts are ignored, still reads 0644 after a save.
const std::vector<tessaly_test::TestEntry> kPayload = {
    {"app/", ""},
    {"app/config/", ""},
    {"app/config/settings.php", "<?php $db = 'old';", 0644},
    {"app/data/", ""},
    {"app/data/app.json", "{\"debug\": false}", 0644},
};

// Adds the two configuration names and their permission texts to the package before it is built.
// Position ties them together: index 0 is settings.php and index 1 is app.json, in the names, the
// permission texts and the descriptor's content slots alike.
void AddConfigFiles(TestInstallation& install, const std::vector<std::string>& permissions)
{
    // One written the Windows way.
    install.Package().AddStringList(ITEM_CONFIG_FILES, {"config\\settings.php", "data/app.json"});
    // One text per name, in the same order. An empty text leaves that file's mode as it was.
    install.Package().AddStringList(ITEM_CONFIG_FILE_PERMISSIONS, permissions);
}

// Each test in this fixture runs once over FTP and once over SFTP, against the same hosting stack.
class ConfigFileTransferTest : public RemoteInstallTest, public ::testing::WithParamInterface<Protocol>
{
  protected:
    // Must run before anything else in a test. It adds the configuration lists ahead of Build, so
    // the descriptor knows them, then uploads the payload so the files exist under shop on the
    // server. It uses EXPECT rather than ASSERT because ASSERT cannot return from a function that
    // returns a value.
    CInstaller& Install(const std::vector<std::string>& permissions)
    {
        AddConfigFiles(m_install, permissions);
        CInstaller& installer = Build(GetParam(), kPayload);
        StoppableTaskContext context(installer);
        EXPECT_TRUE(Upload(context));
        return installer;
    }
};

TEST_P(ConfigFileTransferTest, FetchAndSaveRoundTripWithPermissions)
{
    // "600" applies to settings.php; the empty text leaves app.json at the payload's 0644.
    CInstaller& installer = Install({"600", ""});
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    {
        StoppableTaskContext context(installer);
        // The fetch reads each served file into the descriptor's content slot of the same index.
        ASSERT_TRUE(FetchConfiguration(context));
        EXPECT_TRUE(context.Errors().empty());
    }
    EXPECT_EQ("<?php $db = 'old';", descriptor.GetConfigContent(0));
    EXPECT_EQ("{\"debug\": false}", descriptor.GetConfigContent(1));

    // Each record pairs new content with a type text, in the order of the package's configuration
    // names.
    const std::vector<CConfigFileRecord> edited = {{"<?php $db = 'new';", "php"},
                                                   {"{\"debug\": true}", "json"}};
    {
        StoppableTaskContext context(installer);
        ASSERT_TRUE(SaveConfiguration(context, edited));
        EXPECT_TRUE(context.Errors().empty());
    }
    EXPECT_EQ("<?php $db = 'new';", ReadFile(Served("shop/config/settings.php")));
    EXPECT_EQ("{\"debug\": true}", ReadFile(Served("shop/data/app.json")));
    // The permission text "600" is taken as octal digits, giving mode 0600.
    EXPECT_EQ(0600, ModeOf(Served("shop/config/settings.php")));
    EXPECT_EQ(0644, ModeOf(Served("shop/data/app.json")));
    EXPECT_EQ("<?php $db = 'new';", descriptor.GetConfigContent(0));
    EXPECT_EQ("{\"debug\": true}", descriptor.GetConfigContent(1));
}

// Two files but one permission text: the saved files keep their modes.
TEST_P(ConfigFileTransferTest, PermissionsNeedOneTextPerFile)
{
    // One text for two files. The test shows that no mode is applied at all, not even to the first
    // file, so settings.php stays at 0644.
    CInstaller& installer = Install({"600"});
    StoppableTaskContext context(installer);
    ASSERT_TRUE(SaveConfiguration(context, {{"a", "php"}, {"b", "json"}}));
    EXPECT_EQ("a", ReadFile(Served("shop/config/settings.php")));
    EXPECT_EQ(0644, ModeOf(Served("shop/config/settings.php")));
}

// A refused password is reported with its own step and no text, so that the
// tool asks for the password instead of showing an error.
TEST_P(ConfigFileTransferTest, RefusedPasswordAsksForThePassword)
{
    CInstaller& installer = Install({"600", ""});
    // The password changes only after the upload, so the next login of either task is refused.
    GetAccountRecord().password = "not-the-password";

    StoppableTaskContext fetch(installer);
    EXPECT_FALSE(FetchConfiguration(fetch));
    ASSERT_EQ(1u, fetch.Errors().size());
    EXPECT_EQ(STEP_CONFIG_FETCH_LOGIN, fetch.Errors()[0].step);
    // An empty message is what tells the tool to ask for the password rather than show an error.
    EXPECT_TRUE(fetch.Errors()[0].message.empty());

    StoppableTaskContext save(installer);
    EXPECT_FALSE(SaveConfiguration(save, {{"a", "php"}, {"b", "json"}}));
    ASSERT_EQ(1u, save.Errors().size());
    EXPECT_EQ(STEP_CONFIG_SAVE_LOGIN, save.Errors()[0].step);
    EXPECT_TRUE(save.Errors()[0].message.empty());
    // The refused save wrote nothing, so the file keeps the content it was uploaded with.
    EXPECT_EQ("<?php $db = 'old';", ReadFile(Served("shop/config/settings.php")));
}

// Instance names come from ProtocolName, so each test's name shows which protocol it ran over.
INSTANTIATE_TEST_SUITE_P(Protocols, ConfigFileTransferTest, ::testing::Values(Protocol::Ftp, Protocol::Sftp),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                             return std::string(ProtocolName(info.param));
                         });

class ConfigFileMessagesTest : public RemoteInstallTest
{
};

// What the fetch says depends on what is missing.
TEST_F(ConfigFileMessagesTest, FetchSaysWhatIsMissing)
{
    AddConfigFiles(m_install, {"", ""});
    CInstaller& installer = Build(Protocol::Ftp, kPayload);
    {
        StoppableTaskContext context(installer);
        ASSERT_TRUE(Upload(context));
    }
    // Only the second file is removed, so the fetch fails after the first one has been read.
    ASSERT_EQ(0, unlink(Served("shop/data/app.json").c_str()));
    {
        StoppableTaskContext context(installer);
        EXPECT_FALSE(FetchConfiguration(context));
        ASSERT_EQ(1u, context.Errors().size());
        EXPECT_EQ(STEP_CONFIG_FETCHED, context.Errors()[0].step);
        EXPECT_TRUE(context.Errors()[0].message.StartsWith(
            "An error occurred while retrieving the configuration files:\n"))
            << context.Errors()[0].message;
        // The first file was read before the second failed.
        EXPECT_EQ("<?php $db = 'old';", installer.GetDescriptor().GetConfigContent(0));
    }
    // With the whole package folder gone, the message names that folder and the protocol instead
    // of a single file.
    RemoveTree(Served("shop"));
    {
        StoppableTaskContext context(installer);
        EXPECT_FALSE(FetchConfiguration(context));
        ASSERT_EQ(1u, context.Errors().size());
        EXPECT_EQ(
            "The package folder 'shop'\ncould not be found on the FTP server.\n\nIt may be necessary to "
            "reinstall the application.",
            context.Errors()[0].message);
    }
}

// Configuration file names from the package stay inside the installation.
TEST_F(ConfigFileMessagesTest, NamesLeavingTheInstallationAreRefused)
{
    // A name that climbs out of the installation through backslash separators. Both tasks must
    // refuse it.
    m_install.Package().AddStringList(ITEM_CONFIG_FILES, {"..\\..\\..\\etc\\passwd"});
    CInstaller& installer = Build(Protocol::Ftp, kPayload);
    // The server's count of logged uploads, taken before the save. If it is unchanged afterwards,
    // nothing was sent.
    const int logged = LoggedUploads(m_folder);
    StoppableTaskContext context(installer);
    EXPECT_FALSE(SaveConfiguration(context, {{"x", "php"}}));
    ASSERT_EQ(1u, context.Errors().size());
    EXPECT_EQ(STEP_CONFIG_SAVED, context.Errors()[0].step);
    EXPECT_EQ(logged, LoggedUploads(m_folder));
    StoppableTaskContext fetch(installer);
    EXPECT_FALSE(FetchConfiguration(fetch));
    ASSERT_EQ(1u, fetch.Errors().size());
    EXPECT_EQ(STEP_CONFIG_FETCHED, fetch.Errors()[0].step);
}

TEST(LocalConfigFileTest, FetchAndSaveInTheLocalFolder)
{
    tessaly_test::TempFolder root;
    TestInstallation install;
    install.AddTypicalDescriptor("shop");
    AddConfigFiles(install, {"640", ""});
    CInstaller& installer = install.Build();
    // Local mode: the configuration names resolve under root/shop on the local disk, and no server
    // is involved.
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(root.Path()));
    ASSERT_EQ(0, mkdir(root.File("shop").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.File("shop/config").c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.File("shop/data").c_str(), 0755));
    ASSERT_TRUE(tessaly_test::WriteFile(root.File("shop/config/settings.php"), "<?php"));

    {
        TestTaskContext context(installer);
        // Only settings.php exists, so the fetch fails on app.json and reports its full local
        // path.
        EXPECT_FALSE(FetchConfiguration(context));
        ASSERT_EQ(1u, context.Errors().size());
        EXPECT_EQ(STEP_CONFIG_FETCHED, context.Errors()[0].step);
        EXPECT_EQ(
            wxString::FromUTF8("Configuration file not found at:\n" + root.Path() + "/shop/data/app.json"),
            context.Errors()[0].message);
    }
    ASSERT_TRUE(tessaly_test::WriteFile(root.File("shop/data/app.json"), "{}"));
    {
        TestTaskContext context(installer);
        ASSERT_TRUE(FetchConfiguration(context));
        EXPECT_EQ("<?php", installer.GetDescriptor().GetConfigContent(0));
        EXPECT_EQ("{}", installer.GetDescriptor().GetConfigContent(1));
    }
    {
        TestTaskContext context(installer);
        // Text with a non-ASCII letter. The save writes it as UTF-8, so the ë comes out as the two
        // bytes C3 AB.
        const wxString text = wxString::FromUTF8("<?php $name = 'Zoë';");
        ASSERT_TRUE(SaveConfiguration(context, {{text, "php"}, {"{\"a\": 1}", "json"}}));
        EXPECT_EQ("<?php $name = 'Zo\xc3\xab';", ReadFile(root.File("shop/config/settings.php")));
        // The "640" text is applied in a local folder just as it is on the server.
        EXPECT_EQ(0640, ModeOf(root.File("shop/config/settings.php")));
        EXPECT_EQ("{\"a\": 1}", installer.GetDescriptor().GetConfigContent(1));
    }
}

} // namespace
