// The package written into a local folder (task 1): the same tree, bytes and
// modes as tar gives the payload; refused names that would leave the folder
// and links; damaged data that leaves the folder as it was; a stop that
// leaves nothing in place; and the question when the folder changed between
// two runs.
#include "RemoteInstallSupport.h"
#include "TestTaskContext.h"

#include "engine/package/PackageCheck.h"
#include "engine/workers/Tasks.h"
#include "package/PathRules.h"
#include "package/TGZArchive.h"
#include "package/ZipArchive.h"
#include "state/AccountRecord.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using namespace engine_test;
using transfer_test::ListTree;
using transfer_test::ModeOf;
using transfer_test::ReadFile;

// Folders and files of several modes, an empty file, a file across many
// copy buffers and one of odd size.
std::vector<tessaly_test::TestEntry> SamplePayload()
{
    return {
        {"app/", "", 0755},
        {"app/index.php", "<?php echo 'hello';", 0644},
        {"app/bin/", "", 0750},
        {"app/bin/run.sh", "#!/bin/sh\necho run\n", 0755},
        {"app/config/", "", 0700},
        {"app/config/settings.php", "<?php $a = 1;", 0600},
        {"app/data/", "", 0777},
        {"app/data/empty.txt", "", 0644},
        {"app/lib/deep/er/", "", 0755},
        {"app/lib/deep/er/big.bin", RandomBytes(3 * 1024 * 1024 + 17, 1), 0644},
        {"app/lib/odd.bin", RandomBytes(16385, 2), 0444},
        {"app/readonly/", "", 0555},
        {"app/readonly/inside.txt", "inside a folder without write permission", 0644},
    };
}

// An installer core for a local installation into a fresh folder.
class LocalWriteTest : public ::testing::Test
{
  protected:
    void Build(const std::vector<tessaly_test::TestEntry>& payload, const std::string& packageFolder = "shop",
               bool zip = false)
    {
        m_installation.AddTypicalDescriptor(packageFolder);
        if (zip)
            m_installation.Package().SetPayloadZip(payload);
        else
            m_installation.Package().SetPayloadTarGz(payload);
        CInstaller& installer = m_installation.Build();
        installer.SetRemote(false);
        GetAccountRecord().protocol = PROTOCOL_LOCAL;
        installer.SetLocalFolder(wxString::FromUTF8(Destination()));
        installer.AttachListener(&m_listener);
    }

    // As the worker does, with the reader already open on the payload.
    bool Write()
    {
        TestTaskContext context(m_installation.Installer());
        CTGZArchive archive;
        const CPackageFile& package = m_installation.Installer().GetPackageFile();
        EXPECT_TRUE(archive.Open(package.GetPath(), package.GetPayloadStart(), package.GetPayloadLength()));
        return WritePackage(context, archive);
    }

    std::string Destination() const { return m_root.Path() + "/site"; }

    // What tar makes of the same payload, below its own top folder.
    std::string TarReference(const std::vector<tessaly_test::TestEntry>& payload)
    {
        const std::string archive = m_root.File("payload.tar.gz");
        EXPECT_TRUE(tessaly_test::WriteFile(archive, tessaly_test::MakeTarGz(payload)));
        const std::string folder = m_root.File("tar");
        mkdir(folder.c_str(), 0755);
        const std::string command = "tar -C '" + folder + "' -xzf '" + archive + "'";
        EXPECT_EQ(0, system(command.c_str()));
        return folder + "/app";
    }

    static void ExpectSameTree(const std::string& expected, const std::string& actual)
    {
        const std::map<std::string, long long> want = ListTree(expected);
        const std::map<std::string, long long> got = ListTree(actual);
        EXPECT_EQ(want, got);
        for (const auto& entry : want) {
            const std::string a = expected + "/" + entry.first;
            const std::string b = actual + "/" + entry.first;
            EXPECT_EQ(ModeOf(a) & 0777, ModeOf(b) & 0777) << entry.first;
            if (entry.first.back() != '/') {
                EXPECT_TRUE(ReadFile(a) == ReadFile(b)) << entry.first;
            }
        }
    }

    tessaly_test::TempFolder m_root;
    TestInstallation m_installation;
    RecordingListener m_listener;
};

TEST_F(LocalWriteTest, WritesTheSameTreeBytesAndModesAsTar)
{
    Build(SamplePayload());
    ASSERT_TRUE(Write());
    EXPECT_TRUE(m_listener.Errors().empty());
    ExpectSameTree(TarReference(SamplePayload()), Destination() + "/shop");

    // Every created item is on record and done; the folders before their files.
    const std::vector<CTransaction> record =
        m_installation.Installer().GetTransactionManager().CollectByType(TRANSACTION_LOCAL);
    EXPECT_EQ(ListTree(Destination()).size(), record.size());
    for (const CTransaction& transaction : record)
        EXPECT_TRUE(transaction.done) << transaction.path;
    EXPECT_EQ(TRANSACTION_FOLDER, record.front().kind);
    EXPECT_EQ(wxString::FromUTF8(Destination() + "/shop"), record.front().path);

    // Progress names each file with its number and ends at the package's size.
    const std::vector<Report> reports = m_listener.Reports();
    ASSERT_FALSE(reports.empty());
    const Report& last = reports.back();
    EXPECT_EQ(STEP_WRITE_PACKAGE, last.step);
    EXPECT_EQ("readonly/inside.txt", last.text.substr(last.text.find('/') + 1));
    EXPECT_EQ(last.itemDone, last.itemTotal);
}

// The package's own permission list wins over the archive's modes.
TEST_F(LocalWriteTest, PackagePermissionListWinsOverTheArchive)
{
    m_installation.Package().AddStringList(ITEM_PERMISSION_PATHS,
                                           {"data", "./config/settings.php", "bad.txt"});
    m_installation.Package().AddStringList(ITEM_PERMISSION_MODES, {"775", "640", "6x4\r\nDELE x"});
    Build(SamplePayload());
    ASSERT_TRUE(Write());
    EXPECT_EQ(0775, ModeOf(Destination() + "/shop/data"));
    EXPECT_EQ(0640, ModeOf(Destination() + "/shop/config/settings.php"));
    EXPECT_EQ(0644, ModeOf(Destination() + "/shop/index.php"));
}

TEST_F(LocalWriteTest, EmptyPackageFolderDropsTheTopFolder)
{
    Build({{"app/", ""}, {"app/lib/", ""}, {"app/lib/a.php", "a"}, {"top.txt", "t"}}, "");
    ASSERT_TRUE(Write());
    EXPECT_EQ("a", ReadFile(Destination() + "/lib/a.php"));
    EXPECT_EQ("t", ReadFile(Destination() + "/top.txt"));
    EXPECT_EQ(-1, ModeOf(Destination() + "/app"));
}

TEST_F(LocalWriteTest, ZipPayloadIsWrittenToo)
{
    Build({{"app/", ""}, {"app/lib/", ""}, {"app/lib/a.php", "<?php"}, {"app/b.txt", RandomBytes(70000, 3)}},
          "shop", true);
    TestTaskContext context(m_installation.Installer());
    CZipArchive archive;
    ASSERT_TRUE(WritePackage(context, archive));
    EXPECT_EQ("<?php", ReadFile(Destination() + "/shop/lib/a.php"));
    EXPECT_EQ(RandomBytes(70000, 3), ReadFile(Destination() + "/shop/b.txt"));
}

// Names that would leave the folder, and entries that are not plain files or
// folders, end the task with a message naming them; nothing lands outside.
TEST_F(LocalWriteTest, RefusesEntriesThatWouldLeaveTheFolder)
{
    struct Case {
        const char* what;
        std::vector<tessaly_test::TestEntry> payload;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"parent folder", {{"app/", ""}, {"app/../../evil.php", "x"}}, "app/../../evil.php"},
        {"parent after good files",
         {{"app/", ""}, {"app/ok.php", "ok"}, {"app/a/../../../evil.php", "x"}},
         "app/a/../../../evil.php"},
        {"symbolic link",
         {{"app/", ""}, {"app/link", "/etc/passwd", -1, tessaly_test::TestEntryType::Symlink}},
         "app/link"},
        {"hard link",
         {{"app/", ""},
          {"app/a.txt", "a"},
          {"app/b.txt", "app/a.txt", -1, tessaly_test::TestEntryType::Hardlink}},
         "app/b.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tessaly_test::TempFolder root;
        TestInstallation installation;
        installation.AddTypicalDescriptor("shop");
        installation.Package().SetPayloadTarGz(c.payload);
        CInstaller& installer = installation.Build();
        installer.SetRemote(false);
        const std::string destination = root.Path() + "/a/b/site";
        installer.SetLocalFolder(wxString::FromUTF8(destination));
        TestTaskContext context(installer);
        CTGZArchive archive;
        EXPECT_FALSE(WritePackage(context, archive));
        ASSERT_EQ(1u, context.Errors().size());
        EXPECT_EQ(STEP_WRITE_PACKAGE, context.Errors()[0].step);
        EXPECT_NE(wxString::npos, context.Errors()[0].message.find(c.shown)) << context.Errors()[0].message;
        // Nothing outside the destination.
        const std::string inside = "a/b/site/";
        for (const auto& entry : ListTree(root.Path())) {
            const std::string& path = entry.first;
            const bool onTheWay = inside.compare(0, path.size(), path) == 0;
            EXPECT_TRUE(onTheWay || path.compare(0, inside.size(), inside) == 0) << path;
        }
        EXPECT_EQ(-1, ModeOf(root.Path() + "/a/b/site/shop/link"));
    }
}

TEST_F(LocalWriteTest, DamagedArchiveIsAnErrorNotASuccess)
{
    m_installation.AddTypicalDescriptor("shop");
    std::string payload = tessaly_test::MakeTarGz(SamplePayload());
    payload.resize(payload.size() / 2);
    m_installation.Package().SetPayloadRaw(payload);
    CInstaller& installer = m_installation.Build();
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(Destination()));
    TestTaskContext context(installer);
    CTGZArchive archive;
    EXPECT_FALSE(WritePackage(context, archive));
    ASSERT_EQ(1u, context.Errors().size());
    EXPECT_EQ(STEP_WRITE_PACKAGE, context.Errors()[0].step);
}

// Files wait under temporary names until the archive's end: a stop in the
// middle leaves none of them in place and no temporary file behind; a second
// run writes the whole tree, and a third skips what the second wrote.
TEST_F(LocalWriteTest, AStopLeavesNothingInPlaceAndASecondRunWritesAll)
{
    Build(SamplePayload());
    {
        TestTaskContext context(m_installation.Installer());
        context.StopAfter(8);
        CTGZArchive archive;
        EXPECT_FALSE(WritePackage(context, archive));
        EXPECT_TRUE(context.Errors().empty());
    }
    // The work folder's private folder keeps its guard, nothing else.
    for (const auto& entry : ListTree(Destination())) {
        if (entry.first.find("/kdr-work-dir-") == std::string::npos)
            EXPECT_EQ('/', entry.first.back()) << entry.first;
        else
            EXPECT_TRUE(entry.first.back() == '/' || entry.first.find("/kept/.htaccess") != std::string::npos)
                << entry.first;
    }

    ASSERT_TRUE(Write());
    ExpectSameTree(TarReference(SamplePayload()), Destination() + "/shop");
    const std::string index = Destination() + "/shop/index.php";
    ASSERT_TRUE(tessaly_test::WriteFile(index, "changed by hand"));
    ASSERT_TRUE(Write());
    EXPECT_EQ("changed by hand", ReadFile(index));
}

// Damage the entry walk cannot see before the end (a changed byte in the
// data, the gzip trailer) is found at the end: nothing of the package takes
// its place, the file that was there stays as it was, and the report calls
// the package damaged.
TEST_F(LocalWriteTest, DamagedDataLeavesTheFolderAsItWas)
{
    std::string payload = tessaly_test::MakeTarGz(SamplePayload());
    struct Case {
        const char* what;
        size_t at;
        size_t count;
    };
    const std::vector<Case> cases = {
        {"the middle of the data", payload.size() / 2, 16},
        {"the gzip trailer", payload.size() - 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = payload;
        for (size_t i = 0; i < c.count; ++i)
            damaged[c.at + i] = static_cast<char>(damaged[c.at + i] ^ 0x5A);
        tessaly_test::TempFolder root;
        TestInstallation installation;
        installation.AddTypicalDescriptor("shop");
        installation.Package().SetPayloadRaw(damaged);
        CInstaller& installer = installation.Build();
        installer.SetRemote(false);
        const std::string destination = root.Path() + "/site";
        ASSERT_TRUE(MakeFolders(root.Path(), "site/shop", true));
        ASSERT_TRUE(tessaly_test::WriteFile(destination + "/shop/index.php", "the earlier one"));
        installer.SetLocalFolder(wxString::FromUTF8(destination));
        TestTaskContext context(installer);
        CTGZArchive archive;
        EXPECT_FALSE(WritePackage(context, archive));
        ASSERT_EQ(1u, context.Errors().size());
        EXPECT_EQ(kDamagedPackageCode, context.Errors()[0].code);
        EXPECT_NE(wxString::npos, context.Errors()[0].message.find("damaged")) << context.Errors()[0].message;
        EXPECT_EQ("the earlier one", ReadFile(destination + "/shop/index.php"));
        for (const auto& entry : ListTree(destination)) {
            const bool folder = entry.first.back() == '/';
            const bool guard = entry.first.find("/kept/.htaccess") != std::string::npos;
            EXPECT_TRUE(folder || guard || entry.first == "shop/index.php") << entry.first;
        }
    }
}

TEST_F(LocalWriteTest, ChangedFolderAsksAndRemovesOnlyOnYes)
{
    Build(SamplePayload());
    ASSERT_TRUE(Write());
    const std::string first = Destination();
    CInstaller& installer = m_installation.Installer();

    // No: the first folder keeps its files, its record is dropped.
    const std::string second = m_root.Path() + "/second";
    installer.SetLocalFolder(wxString::FromUTF8(second));
    {
        TestTaskContext context(installer);
        context.prompt.QueueAnswer(false);
        CTGZArchive archive;
        ASSERT_TRUE(WritePackage(context, archive));
        ASSERT_EQ(1u, context.prompt.History().size());
        EXPECT_EQ("Demo Notes", context.prompt.History()[0].caption);
        EXPECT_EQ("Settings changed.\nDelete installation files created with previous settings?",
                  context.prompt.History()[0].text);
        EXPECT_EQ(CUserPrompt::ICON_QUESTION, context.prompt.History()[0].icon);
    }
    EXPECT_EQ("<?php echo 'hello';", ReadFile(first + "/shop/index.php"));
    EXPECT_EQ("<?php echo 'hello';", ReadFile(second + "/shop/index.php"));

    // Yes: back to the first folder, the second one's files go. The files
    // there now are replaced, and kept in the work folder the account test
    // makes.
    installer.SetLocalFolder(wxString::FromUTF8(first));
    ASSERT_TRUE(MakeFolders(first, installer.GetWorkFolderPath(false).ToStdString(), true));
    {
        TestTaskContext context(installer);
        context.prompt.QueueAnswer(true);
        CTGZArchive archive;
        ASSERT_TRUE(WritePackage(context, archive));
        EXPECT_EQ(1u, context.prompt.History().size());
    }
    EXPECT_EQ(-1, ModeOf(second + "/shop"));
    EXPECT_EQ(0755, ModeOf(second) & 0777);
    EXPECT_EQ("<?php echo 'hello';", ReadFile(first + "/shop/index.php"));

    // Same folder again: no question.
    {
        TestTaskContext context(installer);
        CTGZArchive archive;
        ASSERT_TRUE(WritePackage(context, archive));
        EXPECT_TRUE(context.prompt.History().empty());
    }
}

} // namespace
