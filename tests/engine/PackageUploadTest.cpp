// The package upload (task 0) against the hosting stack's vsftpd and sshd:
// the web root afterwards holds the package's tree, bytes and modes; a
// second run after a stop sends only what was missing; a stopped upload
// and the undo leave the server as it was; a changed target asks first;
// packages with links or names that leave the folder send nothing.
#include "RemoteInstallSupport.h"

#include "engine/workers/Tasks.h"
#include "package/PathRules.h"
#include "state/AccountRecord.h"
#include "state/ServerCapabilities.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace
{

using namespace engine_test;
using namespace transfer_test;

int DoneFiles(CInstaller& installer)
{
    std::set<wxString> done;
    for (const CTransaction& transaction :
         installer.GetTransactionManager().CollectByType(TRANSACTION_REMOTE)) {
        if (transaction.kind == TRANSACTION_FILE && transaction.done)
            done.insert(transaction.path);
    }
    return static_cast<int>(done.size());
}

// Relative paths below root with their sizes and bytes.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : ListTree(root))
        snapshot[entry.first] = entry.first.back() == '/' ? "" : ReadFile(root + "/" + entry.first);
    return snapshot;
}

class PackageUploadTest : public RemoteInstallTest, public ::testing::WithParamInterface<Protocol>
{
};

TEST_P(PackageUploadTest, ServerHoldsThePackageTreeAndItsModes)
{
    CInstaller& installer = Build(GetParam(), SamplePayload());
    StoppableTaskContext context(installer);

    ASSERT_TRUE(Upload(context));

    EXPECT_TRUE(m_listener.Errors().empty());
    ExpectSameTree(TarReference(m_scratch, SamplePayload()), Served("shop"), true);
    EXPECT_EQ(7, installer.GetPackageFileCount());
    EXPECT_TRUE(m_listener.HasStart(STEP_PERMISSIONS));
    EXPECT_GT(m_listener.Count(Report::PROGRESS, STEP_PERMISSIONS), 0);
    EXPECT_EQ(nullptr, context.UploadPool());
    EXPECT_EQ(7, DoneFiles(installer));

    const std::string log = m_install.LogText();
    for (const char* line : {"Upload Package\n", "upload_as_archive: 0\n", "Average size: 21: small.\n",
                             "Upload Package :: GZip Compression\n", "Setting package permissions\n",
                             "CHMOD 600 shop/config/settings.php\n", "CHMOD 755 shop/\n"})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    EXPECT_EQ(std::string::npos, log.find(HostingEnv::Get()["TESSALY_FTP_PASS"]));
}

// Stopped at the tenth file, then the undo: what the upload created goes,
// what was there before stays as it was.
TEST_P(PackageUploadTest, StoppedUploadAndUndoLeaveTheServerAsBefore)
{
    CInstaller& installer = Build(GetParam(), SamplePayload(40));
    ASSERT_TRUE(tessaly_test::WriteFile(Served("existing.txt"), "the customer's own file"));
    ASSERT_EQ(0, mkdir(Served("keep").c_str(), 0755));
    ASSERT_TRUE(tessaly_test::WriteFile(Served("keep/notes.txt"), "notes"));
    const std::map<std::string, std::string> before = Snapshot(Served());
    installer.SetUploadConnections(3);

    {
        StoppableTaskContext context(installer);
        PoolStopper stopper(context, m_listener, 10);
        EXPECT_FALSE(Upload(context));
        EXPECT_TRUE(stopper.Stopped());
    }
    EXPECT_TRUE(m_listener.Errors().empty());
    EXPECT_LT(DoneFiles(installer), 47);
    ASSERT_NE(before, Snapshot(Served()));

    StoppableTaskContext context(installer);
    EXPECT_TRUE(DeleteCreatedFiles(context, installer));
    EXPECT_TRUE(m_listener.HasStart(STEP_REMOVE_REMOTE));
    EXPECT_GT(m_listener.Count(Report::PROGRESS, STEP_REMOVE_REMOTE), 0);
    EXPECT_EQ(before, Snapshot(Served()));
}

INSTANTIATE_TEST_SUITE_P(Protocols, PackageUploadTest, ::testing::Values(Protocol::Ftp, Protocol::Sftp),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                             return std::string(ProtocolName(info.param));
                         });

class PackageUploadFtpTest : public RemoteInstallTest
{
};

// vsftpd logs every upload: the second run sends exactly the files the
// first one did not finish.
TEST_F(PackageUploadFtpTest, SecondRunAfterAStopSendsOnlyWhatWasMissing)
{
    CInstaller& installer = Build(Protocol::Ftp, SamplePayload(40));
    installer.SetUploadConnections(2);
    {
        StoppableTaskContext context(installer);
        PoolStopper stopper(context, m_listener, 12);
        EXPECT_FALSE(Upload(context));
        ASSERT_TRUE(stopper.Stopped());
    }
    const int done = DoneFiles(installer);
    ASSERT_GT(done, 0);
    ASSERT_LT(done, 47);

    const int logged = LoggedUploads(m_folder);
    StoppableTaskContext context(installer);
    ASSERT_TRUE(Upload(context));
    EXPECT_EQ(47 - done, LoggedUploads(m_folder) - logged);
    EXPECT_EQ(47, DoneFiles(installer));
    ExpectSameTree(TarReference(m_scratch, SamplePayload(40)), Served("shop"), true);
}

// With the server's permissions in use, only the entries the package marks
// (sticky bit) and the package folder itself are changed.
TEST_F(PackageUploadFtpTest, ServerPermissionsChangeOnlyMarkedEntries)
{
    m_install.Package().AddInt(ITEM_USE_SERVER_PERMISSIONS, 1);
    const std::vector<tessaly_test::TestEntry> payload = {
        {"app/", "", 0700},
        {"app/plain.php", "p", 0600},
        {"app/marked.php", "m", 01640},
        {"app/sub/", "", 0700},
        {"app/sub/a.txt", "a", 0644},
        {"app/marked-dir/", "", 01750},
        {"app/marked-dir/b.txt", "b"},
    };
    CInstaller& installer = Build(Protocol::Ftp, payload);
    GetServerDefaultPermissions() = CServerDefaultPermissions{"644", "755"};
    StoppableTaskContext context(installer);

    ASSERT_TRUE(Upload(context));

    EXPECT_TRUE(m_listener.Errors().empty());
    EXPECT_EQ(0755, ModeOf(Served("shop")));
    EXPECT_EQ(0644, ModeOf(Served("shop/plain.php")));
    EXPECT_EQ(0640, ModeOf(Served("shop/marked.php")));
    EXPECT_EQ(0755, ModeOf(Served("shop/sub")));
    EXPECT_EQ(0750, ModeOf(Served("shop/marked-dir")));
    EXPECT_NE(std::string::npos, m_install.LogText().find("CHMOD (custom) 640 shop/marked.php\n"));
}

// The package's own permission list (the manifest's "permissions") wins
// over the archive's modes and is set even where the server's modes are
// used otherwise.
TEST_F(PackageUploadFtpTest, PackagePermissionListIsSet)
{
    m_install.Package().AddInt(ITEM_USE_SERVER_PERMISSIONS, 1);
    m_install.Package().AddStringList(ITEM_PERMISSION_PATHS, {"data/", "config/settings.php", "missing.txt"});
    m_install.Package().AddStringList(ITEM_PERMISSION_MODES, {"777", "640", "600"});
    CInstaller& installer = Build(Protocol::Ftp, SamplePayload());
    GetServerDefaultPermissions() = CServerDefaultPermissions{"644", "755"};
    StoppableTaskContext context(installer);

    ASSERT_TRUE(Upload(context));

    EXPECT_TRUE(m_listener.Errors().empty());
    EXPECT_EQ(0777, ModeOf(Served("shop/data")));
    EXPECT_EQ(0640, ModeOf(Served("shop/config/settings.php")));
    EXPECT_EQ(0644, ModeOf(Served("shop/index.php")));
    EXPECT_EQ(0755, ModeOf(Served("shop/config")));
}

// A file that is on the server already is never deleted or overwritten in
// place, whatever the server's uploads may do: it is moved into the work
// folder's kept folder and the new one renamed into its place (the fault
// server logs every command and cannot overwrite on rename).
TEST_F(PackageUploadFtpTest, FilesOnTheServerAreMovedAsideNotDeleted)
{
    struct Case {
        bool overwrite;
        bool earlierFile;
        int renames;
    };
    for (const Case& c : {Case{true, false, 0}, Case{false, true, 2}, Case{true, true, 2}}) {
        SCOPED_TRACE(::testing::Message()
                     << "overwrite " << c.overwrite << ", earlier file " << c.earlierFile);
        // A server of its own for each case: the server works inside the
        // folders, which the cases could not remove under it.
        FaultServer server;
        ASSERT_TRUE(server.Running());
        TestInstallation install;
        install.AddTypicalDescriptor("shop");
        install.Package().SetPayloadTarGz(SamplePayload());
        CInstaller& installer = install.Build();
        UseFaultAccount(server.Port(), "");
        installer.SetRemote(true);
        installer.SetPackageFolderName("shop");
        installer.GetServerCapabilities().uploadsMayOverwrite = c.overwrite;
        installer.SetTargetFolderNotEmpty(c.earlierFile);
        ASSERT_TRUE(MakeFolders(server.Root(), installer.GetWorkFolderPath(false).ToStdString(), true));
        if (c.earlierFile)
            ASSERT_TRUE(tessaly_test::WriteFile(server.Root() + "/shop/index.php", "the earlier one"));
        StoppableTaskContext context(installer);
        const int deletes = server.CountCommands("DELE");
        const int renames = server.CountCommands("RNFR");

        ASSERT_TRUE(UploadPackage(context, installer.GetUploadProgress(), &installer));

        EXPECT_EQ(0, server.CountCommands("DELE") - deletes);
        EXPECT_EQ(c.renames, server.CountCommands("RNFR") - renames);
        if (c.earlierFile) {
            // Kept in the private folder, where the record says, until the
            // installation is finished or undone.
            CTransaction replaced;
            size_t id = 0;
            ASSERT_TRUE(
                installer.GetTransactionManager().Newest(TRANSACTION_REMOTE, "shop/index.php", replaced, id));
            ASSERT_TRUE(replaced.IsReplacement());
            EXPECT_TRUE(replaced.done);
            EXPECT_EQ("the earlier one", ReadFile(server.Root() + "/" + replaced.keptAside.ToStdString()));
        }
        RemoveTree(server.Root() + "/" + installer.GetWorkFolderPath(false).ToStdString());
        ExpectSameTree(TarReference(m_scratch, SamplePayload()), server.Root() + "/shop", false);
    }
}

// The step record's second flag: the upload succeeds without sending.
TEST_F(PackageUploadFtpTest, SkippedUploadSendsNothing)
{
    CInstaller& installer = Build(Protocol::Ftp, SamplePayload());
    installer.SetStep(STEP_UPLOAD_SKIPPED, true);
    installer.GetServerCapabilities().permissionsCanBeSet = false;
    const int logged = LoggedUploads(m_folder);
    StoppableTaskContext context(installer);

    EXPECT_TRUE(Upload(context));

    EXPECT_EQ(logged, LoggedUploads(m_folder));
    EXPECT_TRUE(ListTree(Served()).empty());
    EXPECT_EQ(0u, installer.GetTransactionManager().GetCount());
    EXPECT_TRUE(m_listener.Errors().empty());
}

TEST_F(PackageUploadFtpTest, ChangedTargetAsksAndNoKeepsTheFiles)
{
    CInstaller& installer = Build(Protocol::Ftp, SamplePayload());
    {
        StoppableTaskContext context(installer);
        ASSERT_TRUE(Upload(context));
        EXPECT_TRUE(context.prompt.History().empty());
    }

    // No: the first folder keeps what it got.
    const std::string second = UniqueName("install-b");
    m_extraFolders.push_back(second);
    MakeServedFolder(second);
    UseFolder(Protocol::Ftp, second);
    {
        StoppableTaskContext context(installer);
        context.prompt.QueueAnswer(false);
        ASSERT_TRUE(Upload(context));
        const std::vector<ScriptedPrompt::Shown> shown = context.prompt.History();
        ASSERT_EQ(1u, shown.size());
        EXPECT_TRUE(shown[0].question);
        EXPECT_EQ("Demo Notes", shown[0].caption);
        EXPECT_EQ("Settings changed.\nDelete installation files created with previous settings?",
                  shown[0].text);
        EXPECT_EQ(CUserPrompt::ICON_QUESTION, shown[0].icon);
    }
    EXPECT_EQ("<?php echo 'hello';", ReadFile(Served("shop/index.php")));
    EXPECT_EQ("<?php echo 'hello';", ReadFile(WebRoot() + "/" + second + "/shop/index.php"));

    // Yes: the second folder's files go; the first one's were forgotten.
    const std::string third = UniqueName("install-c");
    m_extraFolders.push_back(third);
    MakeServedFolder(third);
    UseFolder(Protocol::Ftp, third);
    {
        StoppableTaskContext context(installer);
        context.prompt.QueueAnswer(true);
        ASSERT_TRUE(Upload(context));
        EXPECT_EQ(1u, context.prompt.History().size());
    }
    EXPECT_TRUE(ListTree(WebRoot() + "/" + second).empty());
    EXPECT_EQ("<?php echo 'hello';", ReadFile(Served("shop/index.php")));
    ExpectSameTree(TarReference(m_scratch, SamplePayload()), WebRoot() + "/" + third + "/shop", true);
}

TEST_F(PackageUploadFtpTest, PackageWithLinksOrEscapingNamesSendsNothing)
{
    struct Case {
        const char* what;
        std::vector<tessaly_test::TestEntry> payload;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"symbolic link",
         {{"app/", ""},
          {"app/a.php", "a"},
          {"app/link", "/etc/passwd", -1, tessaly_test::TestEntryType::Symlink}},
         "app/link"},
        {"parent folder",
         {{"app/", ""}, {"app/a.php", "a"}, {"app/../../evil.php", "x"}},
         "app/../../evil.php"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestInstallation install;
        install.AddTypicalDescriptor("shop");
        install.Package().SetPayloadTarGz(c.payload);
        CInstaller& installer = install.Build();
        if (!m_install.Built())
            Build(Protocol::Ftp, SamplePayload());
        installer.SetRemote(true);
        installer.SetPackageFolderName("shop");
        RecordingListener listener;
        installer.AttachListener(&listener);
        StoppableTaskContext context(installer);
        const int logged = LoggedUploads(m_folder);

        EXPECT_FALSE(UploadPackage(context, installer.GetUploadProgress(), &installer));

        const std::vector<Report> errors = listener.Errors();
        ASSERT_EQ(1u, errors.size());
        EXPECT_EQ(STEP_UPLOAD_PACKAGE, errors[0].step);
        EXPECT_NE(wxString::npos, errors[0].text.find(c.shown)) << errors[0].text;
        EXPECT_EQ(logged, LoggedUploads(m_folder));
        EXPECT_TRUE(ListTree(Served()).empty());
        installer.AttachListener(nullptr);
    }
}

} // namespace
