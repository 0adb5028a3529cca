// The local rollback on real folders and files.
#include "state/Rollback.h"
#include "support/Files.h"
#include "support/TestPackage.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using tessaly_test::TempFolder;

class CountingCheckpoint : public CRollbackCheckpoint
{
  public:
    explicit CountingCheckpoint(int allowed = -1) : m_allowed(allowed) {}
    bool ShouldContinue() override
    {
        ++calls;
        return m_allowed < 0 || calls <= m_allowed;
    }
    int calls = 0;

  private:
    int m_allowed;
};

struct ProgressReport {
    int step;
    int64_t amountLeft;
    int64_t byteTotal;
    wxString name;
    int position;
    int count;
};

class RecordingProgress : public CRollbackProgress
{
  public:
    void OnStepStart(int) override {}
    void OnProgress(int step, int64_t amountLeft, int64_t byteTotal, const wxString& name, int position,
                    int count) override
    {
        reports.push_back({step, amountLeft, byteTotal, name, position, count});
    }
    void OnCurrentItem(const wxString& name) override { currentItem = name; }

    std::vector<ProgressReport> reports;
    wxString currentItem;
};

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Creates the items as an installation would and records them.
class LocalInstallation
{
  public:
    LocalInstallation(CTransactionManager& manager, const CTarget& target)
        : m_manager(manager), m_target(target)
    {
    }

    void Folder(const std::string& path)
    {
        ASSERT_EQ(0, mkdir(path.c_str(), 0755));
        size_t index = m_manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FOLDER, path, m_target, 0);
        m_manager.MarkDone(index);
    }

    void File(const std::string& path, const std::string& content)
    {
        size_t index = m_manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, path, m_target,
                                                static_cast<int32_t>(content.size()));
        std::ofstream(path, std::ios::binary) << content;
        m_manager.MarkDone(index);
    }

  private:
    CTransactionManager& m_manager;
    CTarget m_target;
};

class LocalRollbackTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_target.SetLocalFolder(m_root.Path());
        m_target.SetPackageFolderName("app");
        LocalInstallation install(m_manager, m_target);
        install.Folder(App());
        install.File(App() + "/index.php", "abc");
        install.Folder(App() + "/lib");
        install.File(App() + "/lib/a.php", "12345");
        // A remote item is none of the local rollback's business.
        m_manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, App() + "/index.php", m_target, 3);
    }

    std::string App() const { return m_root.File("app"); }

    TempFolder m_root;
    CTarget m_target;
    CTransactionManager m_manager;
};

TEST_F(LocalRollbackTest, RemovesFilesBeforeTheirFoldersAndReportsProgress)
{
    CountingCheckpoint checkpoint;
    RecordingProgress progress;
    EXPECT_TRUE(RunLocalRollback(m_manager, checkpoint, &progress, 1000));

    EXPECT_FALSE(Exists(App()));
    EXPECT_TRUE(Exists(m_root.Path()));
    EXPECT_EQ(4, checkpoint.calls);
    ASSERT_EQ(2u, progress.reports.size());
    const ProgressReport& first = progress.reports[0];
    EXPECT_EQ(4, first.step);
    EXPECT_EQ(3, first.amountLeft);
    EXPECT_EQ(1000, first.byteTotal);
    EXPECT_EQ(App() + "/lib/a.php", first.name.ToStdString());
    EXPECT_EQ(0, first.position);
    EXPECT_EQ(3, first.count);
    const ProgressReport& second = progress.reports[1];
    EXPECT_EQ(0, second.amountLeft);
    EXPECT_EQ(App() + "/index.php", second.name.ToStdString());
    EXPECT_EQ(2, second.position);
    EXPECT_EQ(App() + "/index.php", progress.currentItem.ToStdString());

    // The record keeps its transactions.
    EXPECT_EQ(5u, m_manager.GetCount());
}

TEST_F(LocalRollbackTest, FailureIsReportedButTheWalkGoesOn)
{
    // Something the installation did not create keeps its folder in place.
    std::ofstream(App() + "/lib/user-notes.txt") << "mine";
    // A file recorded but never written leaves nothing to undo.
    m_manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, App() + "/never-written.php", m_target, 7);

    CountingCheckpoint checkpoint;
    EXPECT_FALSE(RunLocalRollback(m_manager, checkpoint, nullptr, 0));
    EXPECT_FALSE(Exists(App() + "/lib/a.php"));
    EXPECT_FALSE(Exists(App() + "/index.php"));
    EXPECT_TRUE(Exists(App() + "/lib/user-notes.txt"));
    EXPECT_EQ(5, checkpoint.calls);
}

TEST_F(LocalRollbackTest, StopEndsEarlyWithSuccess)
{
    CountingCheckpoint checkpoint(1);
    EXPECT_TRUE(RunLocalRollback(m_manager, checkpoint, nullptr, 0));
    EXPECT_FALSE(Exists(App() + "/lib/a.php"));
    EXPECT_TRUE(Exists(App() + "/lib"));
    EXPECT_TRUE(Exists(App() + "/index.php"));
}

TEST_F(LocalRollbackTest, SecondRunFindsNothingLeftAndSucceeds)
{
    CountingCheckpoint checkpoint;
    ASSERT_TRUE(RunLocalRollback(m_manager, checkpoint, nullptr, 0));
    EXPECT_TRUE(RunLocalRollback(m_manager, checkpoint, nullptr, 0));
}

} // namespace

namespace
{

using tessaly_test::ReadFile;

using tessaly_test::WriteFile;

// Every state of the replace protocol as a crash leaves it, and what the
// undo leaves at the place: the owner's file, or nothing where there was
// none; never the package's file, and never a loss.
TEST(LocalReplaceUndo, EveryStateEndsWithWhatWasThereBefore)
{
    struct Case {
        const char* state;
        bool ownerHadFile;
        bool staging;  // S exists
        bool kept;     // K exists (the owner's file)
        bool placeNew; // PATH holds the package's file
        bool empty;    // the record says the place was empty
    };
    const Case cases[] = {
        {"untouched", true, false, false, false, false},
        {"staged", true, true, false, false, false},
        {"kept", true, true, true, false, false},
        {"placed over a kept file", true, false, true, true, false},
        {"staged for an empty place", false, true, false, false, true},
        {"placed where nothing was", false, false, false, true, true},
        {"nothing at all yet", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        TempFolder root;
        const std::string privateFolder = root.File("kept");
        ASSERT_EQ(0, mkdir(privateFolder.c_str(), 0700));
        const std::string path = root.File("index.php");
        const std::string staging = privateFolder + "/t-1.new";
        const std::string kept = privateFolder + "/t-1.old";
        if (c.ownerHadFile && !c.kept)
            WriteFile(path, "owner");
        if (c.kept)
            WriteFile(kept, "owner");
        if (c.staging)
            WriteFile(staging, "pack");
        if (c.placeNew)
            WriteFile(path, "package");
        if (c.ownerHadFile)
            ASSERT_EQ(0, chmod((c.kept ? kept : path).c_str(), 0600)) << c.state;

        CTransactionManager manager;
        CTarget target;
        target.SetLocalFolder(root.Path());
        const size_t index = manager.AddReplacement(TRANSACTION_LOCAL, path, target, 7, staging, kept);
        if (c.empty)
            manager.MarkPlaceEmpty(index);
        CountingCheckpoint checkpoint;
        EXPECT_TRUE(RunLocalRollback(manager, checkpoint, nullptr, 7)) << c.state;
        if (c.ownerHadFile) {
            EXPECT_EQ("owner", ReadFile(path)) << c.state;
            struct stat info;
            ASSERT_EQ(0, stat(path.c_str(), &info)) << c.state;
            EXPECT_EQ(0600u, info.st_mode & 0777) << c.state;
        } else {
            EXPECT_FALSE(Exists(path)) << c.state;
        }
        EXPECT_FALSE(Exists(staging)) << c.state;
        EXPECT_FALSE(Exists(kept)) << c.state;
    }
}

// A kept file whose place was taken meanwhile (by someone else: the
// protocol left it empty) stays where it is, and so does the newcomer; the
// undo says it failed.
TEST(LocalReplaceUndo, AKeptFileThatCannotGoBackIsNeverDeleted)
{
    TempFolder root;
    const std::string privateFolder = root.File("kept");
    ASSERT_EQ(0, mkdir(privateFolder.c_str(), 0700));
    const std::string path = root.File("index.php");
    const std::string staging = privateFolder + "/t-1.new";
    const std::string kept = privateFolder + "/t-1.old";
    WriteFile(path, "someone else's");
    WriteFile(staging, "package");
    WriteFile(kept, "owner");
    CTransactionManager manager;
    CTarget target;
    manager.AddReplacement(TRANSACTION_LOCAL, path, target, 7, staging, kept);
    CountingCheckpoint checkpoint;
    EXPECT_FALSE(RunLocalRollback(manager, checkpoint, nullptr, 7));
    EXPECT_EQ("owner", ReadFile(kept));
    EXPECT_EQ("someone else's", ReadFile(path));
}

} // namespace
