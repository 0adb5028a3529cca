// The changed-target check: the question, the rollback of the previous
// target's items and the record afterwards.
#include "state/ChangedTarget.h"
#include "state/Rollback.h"
#include "support/TestPackage.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using tessaly_test::TempFolder;

// Question stub that gives the same answer every time. It counts how often it was asked and keeps
// the remote flag of the last question, so a test can see whether CheckChangedTarget asked at all
// and for which kind of target.
class FixedAnswer : public CChangedTargetQuestion
{
  public:
    explicit FixedAnswer(bool yes) : m_yes(yes) {}
    bool AskDeletePreviousFiles(bool remote) override
    {
        ++asked;
        askedRemote = remote;
        return m_yes;
    }
    int asked = 0;
    bool askedRemote = false;

  private:
    bool m_yes;
};

// Checkpoint that never stops a rollback, so RunLocalRollback in the local test works through
// every item it is handed.
class AlwaysGoOn : public CRollbackCheckpoint
{
  public:
    bool ShouldContinue() override { return true; }
};

// Targets built here differ only in the remote folder. Two calls with the same folder give equal
// targets, and different folders give different targets.
CTarget RemoteTarget(const wxString& folder)
{
    CTarget target;
    target.SetRemote(true);
    target.SetHost("ftp.example.com");
    target.SetUserName("alice");
    target.SetPassword("pw");
    target.SetRemoteFolder(folder);
    return target;
}

// True whenever stat succeeds, so folders and files count alike. Any stat failure counts as
// absent.
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Every recorded transaction belongs to the current target, so there is nothing to ask about. The
// runner must not run, and the one transaction stays on record.
TEST(ChangedTarget, NothingRecordedElsewhereAsksNothing)
{
    CTransactionManager manager;
    CTarget current = RemoteTarget("public_html/");
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "public_html/shop", current, 0);
    FixedAnswer answer(true);
    int runs = 0;
    // The runner counts its calls and always reports success. A count still at zero afterwards
    // shows that no removal was started.
    auto runner = [&](const std::vector<CTransaction>&) { return ++runs > 0; };
    EXPECT_EQ(CHANGED_TARGET_NONE, CheckChangedTarget(manager, TRANSACTION_REMOTE, current, answer, runner));
    EXPECT_EQ(0, answer.asked);
    EXPECT_EQ(0, runs);
    EXPECT_EQ(1u, manager.GetCount());
}

// Answering no returns KEPT without calling the runner. The previous target's remote transactions
// are still dropped from the record, so the next check finds no other target and does not ask
// again.
TEST(ChangedTarget, NoKeepsTheFilesAndDropsTheirTransactions)
{
    CTransactionManager manager;
    CTarget first = RemoteTarget("public_html/");
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "public_html/shop", first, 0);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "public_html/shop/a.php", first, 10);
    CTarget moved = RemoteTarget("www/");

    FixedAnswer answer(false);
    int runs = 0;
    auto runner = [&](const std::vector<CTransaction>&) { return ++runs > 0; };
    EXPECT_EQ(CHANGED_TARGET_KEPT, CheckChangedTarget(manager, TRANSACTION_REMOTE, moved, answer, runner));
    EXPECT_EQ(1, answer.asked);
    EXPECT_TRUE(answer.askedRemote);
    EXPECT_EQ(0, runs);
    EXPECT_TRUE(manager.CollectByType(TRANSACTION_REMOTE).empty());
    EXPECT_FALSE(manager.HasOtherTargets(TRANSACTION_REMOTE, moved));
}

// Record order is www/shop (second), public_html/shop and a.php (first), then b.php (first with
// another password). Checking against first hands the runner everything that is not first's, in
// record order, and leaves first's two items in their order.
TEST(ChangedTarget, YesRemovesOnlyThePreviousTargetsItems)
{
    CTransactionManager manager;
    CTarget first = RemoteTarget("public_html/");
    CTarget second = RemoteTarget("www/");
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "www/shop", second, 0);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "public_html/shop", first, 0);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "public_html/shop/a.php", first, 10);
    // A password change alone is another target too.
    CTarget firstOtherPassword = first;
    firstOtherPassword.SetPassword("changed");
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "public_html/shop/b.php", firstOtherPassword,
                           5);

    FixedAnswer answer(true);
    std::vector<wxString> removed;
    auto runner = [&](const std::vector<CTransaction>& items) {
        for (const CTransaction& item : items)
            removed.push_back(item.path);
        return true;
    };
    EXPECT_EQ(CHANGED_TARGET_REMOVED, CheckChangedTarget(manager, TRANSACTION_REMOTE, first, answer, runner));
    // Exactly two items reach the runner, www/shop before b.php. This follows the record's order
    // and does not group them by target.
    ASSERT_EQ(2u, removed.size());
    EXPECT_EQ("www/shop", removed[0]);
    EXPECT_EQ("public_html/shop/b.php", removed[1]);
    std::vector<CTransaction> left = manager.CollectByType(TRANSACTION_REMOTE);
    ASSERT_EQ(2u, left.size());
    EXPECT_EQ("public_html/shop", left[0].path);
    EXPECT_EQ("public_html/shop/a.php", left[1].path);
}

// The runner reports failure, so the result is REMOVAL_FAILED. The record is still emptied of the
// old target's item, so the question is not repeated on the next run.
TEST(ChangedTarget, FailedRemovalIsReportedAndTheRecordStillMovesOn)
{
    CTransactionManager manager;
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "old/a.php", RemoteTarget("old/"), 1);
    FixedAnswer answer(true);
    auto failing = [](const std::vector<CTransaction>&) { return false; };
    EXPECT_EQ(CHANGED_TARGET_REMOVAL_FAILED,
              CheckChangedTarget(manager, TRANSACTION_REMOTE, RemoteTarget("new/"), answer, failing));
    EXPECT_EQ(0u, manager.GetCount());
}

// Both folders really exist on disk, each with a done folder transaction and a done file
// transaction. The rollback must delete the previous folder and leave the current one, and its
// record, untouched.
TEST(ChangedTarget, LocalYesRollsBackThePreviousFolderAndKeepsTheCurrentOne)
{
    TempFolder root;
    std::string before = root.File("before");
    std::string now = root.File("now");
    CTarget previous;
    previous.SetLocalFolder(before);
    CTarget current;
    current.SetLocalFolder(now);

    CTransactionManager manager;
    // The current target is recorded first, then the previous one. Each folder is created before
    // its transaction is added, and mkdir must succeed because the temporary root starts empty.
    for (const CTarget* target : {&current, &previous}) {
        std::string folder = target->GetLocalFolder().ToStdString();
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        manager.MarkDone(manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FOLDER, folder, *target, 0));
        std::ofstream(folder + "/index.php") << "x";
        manager.MarkDone(
            manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, folder + "/index.php", *target, 1));
    }

    FixedAnswer answer(true);
    AlwaysGoOn checkpoint;
    auto runner = [&](const std::vector<CTransaction>& items) {
        // The runner passes on whatever RunLocalRollback reports, so CHANGED_TARGET_REMOVED below
        // also means the local rollback itself succeeded.
        return RunLocalRollback(items, checkpoint, nullptr, 0);
    };
    EXPECT_EQ(CHANGED_TARGET_REMOVED,
              CheckChangedTarget(manager, TRANSACTION_LOCAL, current, answer, runner));
    EXPECT_FALSE(answer.askedRemote);
    EXPECT_FALSE(Exists(before));
    EXPECT_TRUE(Exists(now + "/index.php"));
    // What the current target has stays on record as done, so a resumed
    // installation rightly skips it.
    EXPECT_TRUE(manager.IsDone(TRANSACTION_LOCAL, wxString(now + "/index.php")));
    // What is left is the current target's folder and file: two transactions.
    EXPECT_EQ(2u, manager.GetCount());
}

// Remote and local targets get the same question, and the local heading is exactly its first line,
// newline included.
TEST(ChangedTarget, QuestionTexts)
{
    EXPECT_EQ("Settings changed.\nDelete installation files created with previous settings?",
              ChangedTargetQuestionText(true));
    EXPECT_EQ("Settings changed.\nDelete installation files created with previous settings?",
              ChangedTargetQuestionText(false));
    EXPECT_STREQ("Settings changed.\n", kChangedTargetLocalHeading);
}

} // namespace
