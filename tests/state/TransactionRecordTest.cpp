/*
 * Checks the in-memory record of transactions kept by CTransactionManager. AddTransaction answers
 * consecutive indexes from 0, MarkDone flags one record by index, and IsDone answers per type and
 * exact path from the newest record of that path. CollectByType, HasOtherTargets and
 * ForgetOtherTargets select or drop records by type and target. RemoteTarget builds one fully
 * filled target that the tests copy and alter, so they can tell which target fields make a
 * different target. Every test builds its own manager, so no state carries from one test to the
 * next.
 */
#include "state/TransactionManager.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{

// Every field that a target comparison might read is set to a value other than the default, so
// changing any single field in WhichChangesMakeAnotherTarget is a real change.
CTarget RemoteTarget()
{
    CTarget target;
    target.SetRemote(true);
    target.SetHost("ftp.example.org");
    target.SetUserName("alice");
    target.SetPassword("secret");
    target.SetRemoteFolder("www/");
    target.SetPort(21);
    target.SetLocalFolder("/home/alice/site");
    target.SetWebAddress("http://example.org/");
    return target;
}

TEST(TransactionRecord, AddAndMarkDone)
{
    CTransactionManager manager;
    CTarget target = RemoteTarget();
    size_t folder = manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "www/app", target, 0);
    size_t file =
        manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "www/app/index.php", target, 42);
    // Indexes follow the order of adding, starting at 0, whatever the kind of transaction.
    EXPECT_EQ(0u, folder);
    EXPECT_EQ(1u, file);

    EXPECT_FALSE(manager.IsDone(TRANSACTION_REMOTE, std::string("www/app/index.php")));
    // MarkDone answers the record it flagged, with done set and the kind, size, path and target
    // kept as they were added.
    CTransaction marked = manager.MarkDone(file);
    EXPECT_TRUE(marked.done);
    EXPECT_EQ(TRANSACTION_FILE, marked.kind);
    EXPECT_EQ(42, marked.size);
    EXPECT_EQ("www/app/index.php", marked.path);
    EXPECT_EQ("ftp.example.org", marked.target.GetHost());

    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, std::string("www/app/index.php")));
    // IsDone takes both std::string and wxString paths and must give the same answer for each.
    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, wxString("www/app/index.php")));
    EXPECT_FALSE(manager.IsDone(TRANSACTION_REMOTE, std::string("www/app")));
    // Case-sensitive, and per type.
    EXPECT_FALSE(manager.IsDone(TRANSACTION_REMOTE, std::string("www/app/INDEX.php")));
    EXPECT_FALSE(manager.IsDone(TRANSACTION_LOCAL, std::string("www/app/index.php")));
}

TEST(TransactionRecord, MarkDoneOutsideTheRecordChangesNothing)
{
    CTransactionManager manager;
    manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, "/tmp/a", CTarget(), 1);
    // Index 5 lies beyond the single record, so MarkDone must answer a record that is not done,
    // flag nothing and add nothing; the count stays 1.
    CTransaction marked = manager.MarkDone(5);
    EXPECT_FALSE(marked.done);
    EXPECT_FALSE(manager.IsDone(TRANSACTION_LOCAL, std::string("/tmp/a")));
    EXPECT_EQ(1u, manager.GetCount());
}

// A second attempt records the file again before sending it; until it is
// sent, the newest record decides.
TEST(TransactionRecord, NewestRecordOfAPathDecides)
{
    CTransactionManager manager;
    CTarget target = RemoteTarget();
    manager.MarkDone(manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "a.php", target, 1));
    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, std::string("a.php")));
    // Re-adding a.php after it was done makes the new, pending record the newest, so IsDone turns
    // false until that record is marked.
    size_t again = manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "a.php", target, 1);
    EXPECT_FALSE(manager.IsDone(TRANSACTION_REMOTE, std::string("a.php")));
    manager.MarkDone(again);
    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, std::string("a.php")));
}

// After another target's records are dropped, the newest remaining record
// of each path answers, and new records are found.
TEST(TransactionRecord, ForgettingOtherTargetsKeepsTheAnswersOfTheRest)
{
    CTransactionManager manager;
    CTarget first = RemoteTarget();
    CTarget second = RemoteTarget();
    second.SetHost("ftp.example.com");
    manager.MarkDone(manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "a.php", first, 1));
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "b.php", first, 1);
    // The second target's done b.php is newer than the first target's pending one, so b.php
    // answers done until the second target's records are dropped.
    manager.MarkDone(manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "b.php", second, 1));
    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, std::string("b.php")));

    manager.ForgetOtherTargets(TRANSACTION_REMOTE, first);
    // Two records remain, a.php done and b.php pending, both from the first target; b.php
    // therefore answers not done.
    EXPECT_EQ(2u, manager.GetCount());
    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, std::string("a.php")));
    EXPECT_FALSE(manager.IsDone(TRANSACTION_REMOTE, std::string("b.php")));
    // A record added after the drop must be found, so path lookups cannot rest on positions from
    // before the drop.
    manager.MarkDone(manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "c.php", first, 1));
    EXPECT_TRUE(manager.IsDone(TRANSACTION_REMOTE, std::string("c.php")));
}

// A stopped upload run again: what was sent is skipped, the rest goes again.
TEST(TransactionRecord, ResumedUploadSkipsWhatIsDone)
{
    CTransactionManager manager;
    CTarget target = RemoteTarget();
    const char* files[] = {"app/a.php", "app/b.php", "app/c.php"};
    manager.MarkDone(manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, files[0], target, 10));
    // The pending b.php record stands for a send that was cut off; IsDone is false for it, so the
    // loop below sends it again.
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, files[1], target, 10); // stopped mid-file

    std::vector<std::string> sent;
    for (const char* file : files) {
        if (manager.IsDone(TRANSACTION_REMOTE, std::string(file)))
            continue;
        manager.MarkDone(manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, file, target, 10));
        sent.push_back(file);
    }
    // Only a.php was done, so b.php and c.php are sent, in the order of the files array.
    EXPECT_EQ((std::vector<std::string>{"app/b.php", "app/c.php"}), sent);
}

TEST(TransactionRecord, CollectByTypeKeepsRecordingOrder)
{
    CTransactionManager manager;
    manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FOLDER, "/s/app", CTarget(), 0);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "app", CTarget(), 0);
    manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, "/s/app/x", CTarget(), 3);
    std::vector<CTransaction> local = manager.CollectByType(TRANSACTION_LOCAL);
    ASSERT_EQ(2u, local.size());
    EXPECT_EQ("/s/app", local[0].path);
    EXPECT_EQ("/s/app/x", local[1].path);
    // No record has type 3, so the result must be empty rather than an error.
    EXPECT_TRUE(manager.CollectByType(3).empty());
}

// One row of the table below: a label for the trace, the change to apply, and the expected
// HasOtherTargets answer for remote and for local records.
struct TargetChange {
    const char* what;
    std::function<void(CTarget&)> change;
    bool remoteDiffers;
    bool localDiffers;
};

TEST(TransactionRecord, WhichChangesMakeAnotherTarget)
{
    // The connection fields (host, user name, password, remote folder and port) make a different
    // remote target, and a host differing only in case counts as different too. Only the local
    // folder makes a different local target. The web address and package folder make neither.
    const TargetChange changes[] = {
        {"host", [](CTarget& t) { t.SetHost("ftp.other.org"); }, true, false},
        {"user name", [](CTarget& t) { t.SetUserName("bob"); }, true, false},
        {"password", [](CTarget& t) { t.SetPassword("other"); }, true, false},
        {"remote folder", [](CTarget& t) { t.SetRemoteFolder("htdocs/"); }, true, false},
        {"port", [](CTarget& t) { t.SetPort(2121); }, true, false},
        {"host case", [](CTarget& t) { t.SetHost("FTP.example.org"); }, true, false},
        {"local folder", [](CTarget& t) { t.SetLocalFolder("/home/alice/other"); }, false, true},
        {"web address", [](CTarget& t) { t.SetWebAddress("http://other.org/"); }, false, false},
        {"package folder", [](CTarget& t) { t.SetPackageFolderName("shop2"); }, false, false},
        {"nothing", [](CTarget&) {}, false, false},
    };
    for (const TargetChange& c : changes) {
        SCOPED_TRACE(c.what);
        CTransactionManager manager;
        CTarget first = RemoteTarget();
        manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "a", first, 1);
        // The same target is recorded under both types, so each row checks the remote and the
        // local comparison against one identical start.
        manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, "/a", first, 1);
        CTarget current = first;
        c.change(current);
        EXPECT_EQ(c.remoteDiffers, manager.HasOtherTargets(TRANSACTION_REMOTE, current));
        EXPECT_EQ(c.localDiffers, manager.HasOtherTargets(TRANSACTION_LOCAL, current));
    }
}

// The user changed the remote folder and answered No: the first attempt's
// records go, the others keep their order.
TEST(TransactionRecord, ForgetOtherTargetsDropsOnlyThatTypesOthers)
{
    CTransactionManager manager;
    CTarget first = RemoteTarget();
    CTarget second = first;
    second.SetRemoteFolder("htdocs/");
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "www/1", first, 1);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "htdocs/2", second, 1);
    manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, "/3", first, 1);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "www/4", first, 1);
    // Remote records of the two targets alternate, with one local record between them, so the drop
    // must keep the order of what survives.
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "htdocs/5", second, 1);

    ASSERT_TRUE(manager.HasOtherTargets(TRANSACTION_REMOTE, second));
    manager.ForgetOtherTargets(TRANSACTION_REMOTE, second);
    EXPECT_FALSE(manager.HasOtherTargets(TRANSACTION_REMOTE, second));

    std::vector<CTransaction> remote = manager.CollectByType(TRANSACTION_REMOTE);
    ASSERT_EQ(2u, remote.size());
    EXPECT_EQ("htdocs/2", remote[0].path);
    EXPECT_EQ("htdocs/5", remote[1].path);
    ASSERT_EQ(1u, manager.CollectByType(TRANSACTION_LOCAL).size());
    // The two www records are dropped; htdocs/2, htdocs/5 and the local /3 remain, three in all.
    EXPECT_EQ(3u, manager.GetCount());
}

} // namespace
