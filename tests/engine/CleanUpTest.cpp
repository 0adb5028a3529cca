// The tidy (task 5) and the undo (task 3) after the real account test,
// capability test and upload on the hosting stack: the tidy removes the
// work folder with what PHP wrote into it and keeps the application and the
// loader folder; the undo empties the loader folder through the server
// script and leaves the server as it was. Records of items that could not
// be removed stay for a later attempt.
#include "RemoteInstallSupport.h"

#include "engine/cleanup/CleanUp.h"
#include "engine/workers/DetectionCallbacks.h"
#include "engine/workers/Tasks.h"
#include "package/TGZArchive.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace engine_test;
using namespace transfer_test;

class IgnoringDetection : public CHTTPDetectionCallback
{
  public:
    void OnDetectionStatus(int) override {}
    void OnDetectionResult(int) override {}
    void OnDetectionError(int, int, const std::string& message) override { errors.push_back(message); }
    void OnDetectionDone() override {}
    std::vector<std::string> errors;
};

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void GiveToAccount(const std::string& path)
{
    const struct passwd* user = getpwnam(HostingEnv::Get()["TESSALY_WEB_USER"].c_str());
    ASSERT_NE(nullptr, user);
    ASSERT_EQ(0, chown(path.c_str(), user->pw_uid, user->pw_gid));
}

class CleanUpTest : public RemoteInstallTest, public ::testing::WithParamInterface<Protocol>
{
  protected:
    // The road up to the loaders: account test, capability test, upload;
    // then a loader folder as the loader step leaves it, with a file PHP
    // unpacked (not recorded) beside one the program recorded.
    void Install()
    {
        CInstaller& installer = Build(GetParam(), SamplePayload());
        installer.SetWebServer(true);
        installer.NewWorkFolderName();
        GetAccountRecord().webAddress.clear();
        StoppableTaskContext context(installer);
        IgnoringDetection detection;
        TestRemoteAccount(context, detection);
        ASSERT_TRUE(detection.errors.empty()) << detection.errors.front();
        ASSERT_TRUE(TestServerCapabilities(context));
        ASSERT_TRUE(Upload(context));
        ASSERT_TRUE(m_listener.Errors().empty());
        m_work = ToAnsi(installer.GetWorkFolderPath(false));
        ASSERT_TRUE(Exists(Served(m_work + "/loader-test.php")));

        const std::string loaders = Served("shop/quarvel");
        ASSERT_EQ(0, mkdir(loaders.c_str(), 0755));
        GiveToAccount(loaders);
        ASSERT_TRUE(tessaly_test::WriteFile(loaders + "/loader.so", "recorded"));
        ASSERT_TRUE(tessaly_test::WriteFile(loaders + "/unpacked-by-php.so", "not recorded"));
        installer.AddCreatedFolder("shop/quarvel", false);
        installer.AddCreatedFile("shop/quarvel/loader.so", false);
    }

    std::string m_work;
};

TEST_P(CleanUpTest, TidyRemovesTheWorkFolderAndKeepsTheLoaderFolder)
{
    Install();
    CInstaller& installer = m_install.Installer();
    StoppableTaskContext context(installer);

    EXPECT_TRUE(Tidy(context));

    EXPECT_TRUE(context.Errors().empty());
    EXPECT_FALSE(Exists(Served(m_work)));
    EXPECT_TRUE(Exists(Served("shop/quarvel/loader.so")));
    EXPECT_TRUE(Exists(Served("shop/quarvel/unpacked-by-php.so")));
    const std::string reference = TarReference(m_scratch, SamplePayload());
    for (const auto& entry : ListTree(reference))
        EXPECT_TRUE(Exists(Served("shop/" + entry.first))) << entry.first;
    EXPECT_EQ(ReadFile(reference + "/lib/deep/er/big.bin"), ReadFile(Served("shop/lib/deep/er/big.bin")));
    // Only what the clean-up must not touch stays on record.
    for (const CCreatedItem& item : installer.GetCreatedFiles())
        EXPECT_FALSE(item.temporary) << item.path;
    for (const CCreatedItem& item : installer.GetCreatedFolders())
        EXPECT_TRUE(!item.temporary || item.path == "shop") << item.path;
    const std::string log = m_install.LogText();
    EXPECT_NE(std::string::npos, log.find("Starting tidy\n"));
    EXPECT_NE(std::string::npos,
              log.find("DELETED " + installer.GetWorkFolderName().ToStdString() + "/loader-test.php"))
        << log;
}

TEST_P(CleanUpTest, UndoLeavesTheServerAsItWas)
{
    Install();
    CInstaller& installer = m_install.Installer();
    StoppableTaskContext context(installer);

    EXPECT_TRUE(DeleteCreatedFiles(context, installer));

    EXPECT_TRUE(ListTree(Served()).empty()) << ListTree(Served()).begin()->first;
    EXPECT_TRUE(installer.GetCreatedFiles().empty());
    EXPECT_TRUE(installer.GetCreatedFolders().empty());
    EXPECT_TRUE(m_listener.HasStart(STEP_REMOVE_REMOTE));
    EXPECT_NE(std::string::npos, m_install.LogText().find("LOADER FOLDER EMPTIED"));
}

INSTANTIATE_TEST_SUITE_P(Protocols, CleanUpTest, ::testing::Values(Protocol::Ftp, Protocol::Sftp),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                             return std::string(ProtocolName(info.param));
                         });

class CleanUpRecordsTest : public RemoteInstallTest
{
};

// Of three files the middle one cannot be removed (its folder belongs to
// another user): the others go with their records, it stays on record, and
// the tidy says so once.
TEST_F(CleanUpRecordsTest, ItemsThatCannotBeRemovedStayOnRecord)
{
    CInstaller& installer = Build(Protocol::Ftp, SamplePayload());
    ASSERT_TRUE(tessaly_test::WriteFile(Served("a.txt"), "a"));
    ASSERT_EQ(0, mkdir(Served("locked").c_str(), 0755));
    ASSERT_TRUE(tessaly_test::WriteFile(Served("locked/b.txt"), "b"));
    ASSERT_TRUE(tessaly_test::WriteFile(Served("c.txt"), "c"));
    GiveToAccount(Served("a.txt"));
    GiveToAccount(Served("c.txt"));
    installer.AddCreatedFile("a.txt", true);
    installer.AddCreatedFile("locked/b.txt", true);
    installer.AddCreatedFile("c.txt", true);
    StoppableTaskContext context(installer);

    EXPECT_FALSE(Tidy(context));

    EXPECT_FALSE(Exists(Served("a.txt")));
    EXPECT_TRUE(Exists(Served("locked/b.txt")));
    EXPECT_FALSE(Exists(Served("c.txt")));
    ASSERT_EQ(1u, installer.GetCreatedFiles().size());
    EXPECT_EQ("locked/b.txt", installer.GetCreatedFiles()[0].path);
    ASSERT_EQ(1u, context.Errors().size());
    EXPECT_EQ(STEP_TIDY, context.Errors()[0].step);
    EXPECT_FALSE(context.Errors()[0].offerReport);
    EXPECT_FALSE(context.Errors()[0].waitForAnswer);
    EXPECT_NE(wxString::npos, context.Errors()[0].message.find(installer.GetWorkFolderPath(false)));
    EXPECT_NE(std::string::npos, m_install.LogText().find("Error deleting locked/b.txt, FTP response 550\n"));
}

// Nothing placed yet: the undo has nothing to do and needs no server.
TEST_F(CleanUpRecordsTest, UndoBeforeAnythingWasPlacedNeedsNoServer)
{
    CInstaller& installer = Build(Protocol::Ftp, SamplePayload());
    GetAccountRecord().host = "127.0.0.9";
    GetAccountRecord().port = 9;
    StoppableTaskContext context(installer);
    EXPECT_TRUE(DeleteCreatedFiles(context, installer));
    EXPECT_TRUE(context.Errors().empty());
    installer.AttachListener(nullptr);
    EXPECT_TRUE(DeleteCreatedFiles(context, installer));
}

// The local undo: the package's files before their folders, then the
// helper items; the chosen folder itself stays.
TEST(LocalCleanUpTest, UndoRemovesTheWrittenPackageAndTheHelperItems)
{
    tessaly_test::TempFolder root;
    TestInstallation install;
    install.AddTypicalDescriptor("shop");
    install.Package().SetPayloadTarGz(SamplePayload());
    CInstaller& installer = install.Build();
    installer.SetRemote(false);
    const std::string destination = root.Path() + "/site";
    installer.SetLocalFolder(wxString::FromUTF8(destination));
    installer.SetWebServer(false);
    RecordingListener listener;
    installer.AttachListener(&listener);
    // The account test places the package and work folders first.
    const std::string work = ToAnsi(installer.GetWorkFolderPath(false));
    ASSERT_EQ(0, mkdir(destination.c_str(), 0755));
    ASSERT_EQ(0, mkdir((destination + "/shop").c_str(), 0755));
    ASSERT_EQ(0, mkdir((destination + "/" + work).c_str(), 0755));
    ASSERT_TRUE(tessaly_test::WriteFile(destination + "/" + work + "/ping.php", "<?php"));
    installer.AddCreatedFolder("shop", true);
    installer.AddCreatedFolder(wxString::FromUTF8(work), true);
    installer.AddCreatedFile(wxString::FromUTF8(work + "/ping.php"), true);
    TestTaskContext context(installer);
    CTGZArchive archive;
    ASSERT_TRUE(WritePackage(context, archive));

    EXPECT_TRUE(DeleteCreatedFiles(context, installer));

    EXPECT_TRUE(ListTree(destination).empty());
    EXPECT_TRUE(Exists(destination));
    EXPECT_TRUE(listener.HasStart(STEP_REMOVE_LOCAL));
    EXPECT_GT(listener.Count(Report::PROGRESS, STEP_REMOVE_LOCAL), 0);
    installer.AttachListener(nullptr);
}

} // namespace
