// The install journal on real files: what a run records comes back after
// the process is gone, a cut or damaged file gives what is whole, a file
// that points outside the installation is refused, and no password or
// shared folder is ever used.
#include "state/InstallJournal.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/TestPackage.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace
{

using tessaly_test::ScopedEnv;
using tessaly_test::TempFolder;

// A distinctive text, so not finding it in the journal shows no password was written.
const char kPassword[] = "pw-Zq81-never-on-disk";

CTarget RemoteTarget()
{
    CTarget target;
    target.SetRemote(true);
    target.SetHost("ftp.example.org");
    target.SetUserName("alice");
    target.SetPassword(kPassword);
    target.SetRemoteFolder("www/");
    target.SetPort(21);
    target.SetPackageFolderName("shop");
    return target;
}

// Fixed header values, each checked field by field after Read.
CJournalHeader Header()
{
    CJournalHeader header;
    header.product = "Shop";
    header.productVersion = "2.1";
    header.package = "payload=1234 descriptor=ab12";
    header.type = TRANSACTION_REMOTE;
    header.workFolder = "kdr-work-dir-123456789012";
    header.started = 1700000000;
    return header;
}

using tessaly_test::ReadFile;

using tessaly_test::WriteFile;

// The run's private folder: the package folder, then the header's work folder, then "kept/".
// Staging and kept-aside names must lie directly inside it.
const char kPrivate[] = "shop/kdr-work-dir-123456789012/kept/";

// A run of a folder and the named files, each through the replace protocol
// (the first one found its place empty), and one file not finished; another
// target's transaction in the same record stays out of the file.
std::string RecordRun(const std::string& path, const std::vector<std::string>& names)
{
    // Manager indexes: 0 is the folder, 1 is the other target's file, and the names follow from 2.
    // So the first name's files are kPrivate + "2.new" and "2.old". Index 1 is never journalled,
    // so Read numbers the first name 1.
    CTransactionManager manager;
    const CTarget target = RemoteTarget();
    CTarget other = target;
    other.SetHost("other.example.org");
    {
        // Scoped so the journal is closed before its file is read. Sync makes sure the last
        // additions are in the file.
        CInstallJournal journal(path, Header(), target, nullptr);
        manager.SetObserver(&journal);
        manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FOLDER, "shop/lib/", target, 0);
        manager.MarkDone(0);
        manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "elsewhere/x", other, 3);
        for (const std::string& name : names) {
            // GetCount before adding is the index the new replacement receives.
            const size_t index = manager.GetCount();
            const std::string base = kPrivate + std::to_string(index);
            manager.AddReplacement(TRANSACTION_REMOTE, name, target, 7, base + ".new", base + ".old");
            if (name == names.front())
                manager.MarkPlaceEmpty(index);
            manager.MarkDone(index);
        }
        manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "shop/unfinished.php", target, 9);
        journal.Sync();
        // The observer is cleared while the journal still exists, so the manager never calls a
        // destroyed journal.
        manager.SetObserver(nullptr);
    }
    return ReadFile(path);
}

// Names with a space, a newline, '%', UTF-8 and a tab must survive escaping exactly. The password
// and the other target's path must never reach the file.
TEST(InstallJournal, RoundTripWithOddNamesAndNoPassword)
{
    TempFolder folder;
    const std::string path = folder.File("j.journal");
    const std::vector<std::string> names = {"shop/plain.php", "shop/with space.txt",        "shop/new\nline",
                                            "shop/per%cent",  "shop/\xc3\xa9t\xc3\xa9.css", "shop/tab\there"};
    const std::string text = RecordRun(path, names);
    EXPECT_EQ(std::string::npos, text.find(kPassword));
    EXPECT_EQ(std::string::npos, text.find("elsewhere"));

    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    // The journal file is private to its owner: mode 0600.
    EXPECT_EQ(0600u, info.st_mode & 0777);

    CJournalContents read;
    std::string why;
    ASSERT_TRUE(CInstallJournal::Read(path, "shop", read, why)) << why;
    EXPECT_FALSE(read.damagedTail);
    EXPECT_EQ("Shop", read.header.product);
    EXPECT_EQ("2.1", read.header.productVersion);
    EXPECT_EQ("payload=1234 descriptor=ab12", read.header.package);
    EXPECT_EQ("kdr-work-dir-123456789012", read.header.workFolder);
    EXPECT_EQ(1700000000, read.header.started);
    // The names, plus the folder at the front and the unfinished file at the end. The other
    // target's transaction is not counted.
    ASSERT_EQ(names.size() + 2, read.transactions.size());
    EXPECT_EQ("shop/lib/", read.transactions[0].path);
    EXPECT_EQ(TRANSACTION_FOLDER, read.transactions[0].kind);
    EXPECT_TRUE(read.transactions[0].done);
    for (size_t i = 0; i < names.size(); ++i) {
        const CTransaction& item = read.transactions[i + 1];
        EXPECT_EQ(wxString::FromUTF8(names[i].c_str()), item.path);
        EXPECT_TRUE(item.done);
        EXPECT_EQ(7, item.size);
        const std::string base = kPrivate + std::to_string(i + 2);
        EXPECT_EQ(base + ".new", item.staging.ToStdString());
        EXPECT_EQ(base + ".old", item.keptAside.ToStdString());
        // Only the first name found its place empty.
        EXPECT_EQ(i == 0, item.placeWasEmpty);
    }
    EXPECT_FALSE(read.transactions.back().done);
    EXPECT_EQ("shop/unfinished.php", read.transactions.back().path);
    // Every finished file of a short run belongs to the last batch.
    EXPECT_EQ(names.size(), read.recheck.size());
}

TEST(InstallJournal, CutOrDamagedTailKeepsTheWholeLines)
{
    TempFolder folder;
    const std::string path = folder.File("j.journal");
    const std::string text = RecordRun(path, {"shop/a.php", "shop/b.php"});
    // The last "done " belongs to b.php, which is read as transaction 2. Only the unfinished add
    // follows it.
    const size_t doneB = text.rfind("done ");
    ASSERT_NE(std::string::npos, doneB);

    struct Case {
        const char* what;
        std::string text;
        size_t transactions;
        bool bDone;
        bool damaged;
    };
    // Each case gives the number of items read and whether b.php counts as done. Reading stops at
    // the first bad or cut line, keeping the whole lines before it. So garbage or an unknown index
    // before b's done leaves b not done and sets damagedTail.
    const Case cases[] = {
        {"cut inside the last done line", text.substr(0, doneB + 5), 3, false, true},
        {"cut right after it", text.substr(0, text.find('\n', doneB) + 1), 3, true, false},
        {"garbage in the middle", text.substr(0, doneB) + "d\x01ne ??\n" + text.substr(doneB), 3, false,
         true},
        {"a done for an unknown item", text.substr(0, doneB) + "done 99\n" + text.substr(doneB), 3, false,
         true},
        {"only the header", text.substr(0, text.find("add ")), 0, false, false},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.text);
        CJournalContents read;
        std::string why;
        ASSERT_TRUE(CInstallJournal::Read(path, "shop", read, why)) << c.what << ": " << why;
        EXPECT_EQ(c.damaged, read.damagedTail) << c.what;
        ASSERT_EQ(c.transactions, read.transactions.size()) << c.what;
        if (c.transactions) {
            EXPECT_EQ(c.bDone, read.transactions[2].done) << c.what;
        }
    }

    // Refused outright: an empty file, a version line alone, a header cut before its work-folder
    // line, and a file that does not begin with the journal's first line.
    const std::string refused[] = {"", "tessaly-journal 2\n", text.substr(0, text.find("work-folder")),
                                   "not a journal\n" + text};
    for (const std::string& bad : refused) {
        WriteFile(path, bad);
        CJournalContents read;
        std::string why;
        EXPECT_FALSE(CInstallJournal::Read(path, "shop", read, why)) << bad;
    }
}

TEST(InstallJournal, PathsLeavingTheInstallationAreRefused)
{
    TempFolder folder;
    const std::string path = folder.File("j.journal");
    const std::string text = RecordRun(path, {"shop/a.php"});
    const std::string head = text.substr(0, text.find("add "));
    // Includes "shopping/a", which starts with "shop" without being inside it, empty and dot
    // segments, and a bare "..". Any one such add refuses the whole file, with "leaves" in the
    // reason.
    const char* hostile[] = {"shop/../etc/passwd", "/etc/passwd", "other/a.php",    "shop//a", "shopping/a",
                             "shop/./a",           "..",          "shop/a/../../b", "shop//"};
    const std::string ok = std::string(kPrivate) + "1.new " + kPrivate + "1.old";
    for (const char* bad : hostile) {
        WriteFile(path, head + "add 0 1 5 " + EscapeJournalText(bad) + " " + ok + "\n");
        CJournalContents read;
        std::string why;
        EXPECT_FALSE(CInstallJournal::Read(path, "shop", read, why)) << bad;
        EXPECT_NE(std::string::npos, why.find("leaves")) << bad;
    }
    // Staging and kept names lie directly in the run's own private folder,
    // in this journal and in one of the older version.
    const std::string outside[] = {"shop/a.php",
                                   "shop/kdr-work-dir-999999999999/kept/1.old",
                                   std::string(kPrivate) + "sub/1.old",
                                   std::string(kPrivate) + "..",
                                   "shop/kdr-work-dir-123456789012/kept",
                                   "/etc/passwd",
                                   std::string(kPrivate) + "../../../etc/passwd"};
    for (const std::string& bad : outside) {
        // Each bad name is tried as the staging name, as the kept-aside name, and through a
        // separate kept line.
        const std::string bodies[] = {
            "add 0 1 5 shop/ok.php " + std::string(kPrivate) + "1.new " + EscapeJournalText(bad) + "\n",
            "add 0 1 5 shop/ok.php " + EscapeJournalText(bad) + " " + kPrivate + "1.old\n",
            "add 0 1 5 shop/ok.php\nkept 0 " + EscapeJournalText(bad) + "\n"};
        for (const std::string& body : bodies) {
            WriteFile(path, head + body);
            CJournalContents read;
            std::string why;
            EXPECT_FALSE(CInstallJournal::Read(path, "shop", read, why)) << body;
            EXPECT_NE(std::string::npos, why.find("private folder")) << body;
        }
    }
    // A local journal: absolute paths below the folder only.
    WriteFile(path, head + "add 0 1 5 /srv/www/shop/a.php\nadd 1 1 5 /srv/www/other/a.php\n");
    CJournalContents read;
    std::string why;
    // The second add lies outside the folder, so the whole file is refused. The next file, with
    // both paths inside, is accepted.
    EXPECT_FALSE(CInstallJournal::Read(path, "/srv/www/shop", read, why));
    WriteFile(path, head + "add 0 0 0 /srv/www/shop/\nadd 1 1 5 /srv/www/shop/a.php\n");
    EXPECT_TRUE(CInstallJournal::Read(path, "/srv/www/shop", read, why)) << why;
}

TEST(InstallJournal, OlderVersionCommitAndHostileNumbers)
{
    TempFolder folder;
    const std::string path = folder.File("j.journal");
    const std::string text = RecordRun(path, {"shop/a.php"});
    const std::string head = text.substr(0, text.find("add "));
    std::string older = head;
    // Swaps the first line for the version 1 line and keeps the rest of the header.
    older.replace(0, older.find('\n'), "tessaly-journal 1");
    // In version 1, a kept line turns the item into a replacement without a staging name. A file
    // without a commit line reads as not committed.
    WriteFile(path, older + "add 0 1 5 shop/a.php\nkept 0 " + kPrivate + "x-1\ndone 0\n");
    CJournalContents read;
    std::string why;
    ASSERT_TRUE(CInstallJournal::Read(path, "shop", read, why)) << why;
    ASSERT_EQ(1u, read.transactions.size());
    EXPECT_TRUE(read.transactions[0].IsReplacement());
    EXPECT_TRUE(read.transactions[0].staging.empty());
    EXPECT_FALSE(read.committed);

    WriteFile(path, text + "commit\n");
    ASSERT_TRUE(CInstallJournal::Read(path, "shop", read, why)) << why;
    EXPECT_TRUE(read.committed);

    // Numbers past 64 bits and an empty place for a file that replaces
    // nothing end the record there, and nothing else happens.
    const char* tails[] = {"add 99999999999999999999 1 5 shop/b.php\n",
                           "add 1 1 9223372036854775808 shop/b.php\n", "add 1 1 5 shop/b.php\nabsent 1\n",
                           "done 18446744073709551617\n"};
    // Each damaged tail still reads successfully, with damagedTail set, keeping what came before
    // it.
    for (const char* tail : tails) {
        WriteFile(path, text + tail);
        ASSERT_TRUE(CInstallJournal::Read(path, "shop", read, why)) << tail << why;
        EXPECT_TRUE(read.damagedTail) << tail;
    }
}

TEST(InstallJournal, WaitDurableDoesNotWaitForTheInterval)
{
    TempFolder folder;
    CTransactionManager manager;
    const CTarget target = RemoteTarget();
    // The last argument sets a 60-second interval. WaitRecordDurable must return well before it
    // and leave the record safe.
    CInstallJournal journal(folder.File("j.journal"), Header(), target, nullptr, 60 * 1000);
    manager.SetObserver(&journal);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "shop/a.php", target, 1);
    const auto start = std::chrono::steady_clock::now();
    manager.WaitRecordDurable();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(manager.RecordIsSafe());
    manager.SetObserver(nullptr);
}

// Only the real file is read: a symbolic link to a good journal is refused, as is a missing file.
TEST(InstallJournal, LinksAndOtherFilesAreNotRead)
{
    TempFolder folder;
    const std::string path = folder.File("j.journal");
    RecordRun(path, {"shop/a.php"});
    const std::string link = folder.File("link.journal");
    ASSERT_EQ(0, symlink(path.c_str(), link.c_str()));
    CJournalContents read;
    std::string why;
    EXPECT_FALSE(CInstallJournal::Read(link, "shop", read, why));
    EXPECT_FALSE(CInstallJournal::Read(folder.File("missing.journal"), "shop", read, why));
}

TEST(InstallJournal, FolderIsPrivateAndNeedsAHome)
{
    TempFolder folder;
    {
        // The folder lies at $XDG_STATE_HOME/tessaly/journals with mode 0700. Asking again after
        // the mode was widened puts 0700 back.
        ScopedEnv state("XDG_STATE_HOME", folder.File("state"));
        std::string why;
        const std::string journals = CInstallJournal::Folder(why);
        ASSERT_EQ(folder.File("state") + "/tessaly/journals", journals) << why;
        struct stat info;
        ASSERT_EQ(0, stat(journals.c_str(), &info));
        EXPECT_EQ(0700u, info.st_mode & 0777);
        // Opened up by someone: closed again.
        chmod(journals.c_str(), 0777);
        EXPECT_EQ(journals, CInstallJournal::Folder(why));
        ASSERT_EQ(0, stat(journals.c_str(), &info));
        EXPECT_EQ(0700u, info.st_mode & 0777);
    }
    {
        // A link where the folder should be is not followed.
        mkdir(folder.File("elsewhere").c_str(), 0700);
        // state2/tessaly is a symbolic link to another folder, so Folder answers empty and gives a
        // reason.
        mkdir(folder.File("state2").c_str(), 0700);
        ASSERT_EQ(0, symlink(folder.File("elsewhere").c_str(), folder.File("state2/tessaly").c_str()));
        ScopedEnv state("XDG_STATE_HOME", folder.File("state2"));
        std::string why;
        EXPECT_EQ("", CInstallJournal::Folder(why));
        EXPECT_FALSE(why.empty());
    }
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        std::string why;
        EXPECT_EQ("", CInstallJournal::Folder(why));
        EXPECT_EQ("HOME is not set", why);
    }
    {
        // Without XDG_STATE_HOME, the folder falls back to $HOME/.local/state. With neither
        // variable set, the earlier block gets no folder and the reason "HOME is not set".
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", folder.Path());
        std::string why;
        EXPECT_EQ(folder.Path() + "/.local/state/tessaly/journals", CInstallJournal::Folder(why)) << why;
    }
}

TEST(InstallJournal, IdentityNamesTheTargetNotThePassword)
{
    const CTarget target = RemoteTarget();
    CTarget otherPassword = target;
    otherPassword.SetPassword("something else");
    const std::string name =
        CInstallJournal::FileName(CInstallJournal::Identity(target, TRANSACTION_REMOTE, 0));
    // The name is 72 characters long. It is the same for another password and differs for another
    // last argument or package folder. The identity text holds no password.
    EXPECT_EQ(64u + 8u, name.size());
    EXPECT_EQ(name,
              CInstallJournal::FileName(CInstallJournal::Identity(otherPassword, TRANSACTION_REMOTE, 0)));
    EXPECT_NE(name, CInstallJournal::FileName(CInstallJournal::Identity(target, TRANSACTION_REMOTE, 1)));
    CTarget otherFolder = target;
    otherFolder.SetPackageFolderName("shop2");
    EXPECT_NE(name, CInstallJournal::FileName(CInstallJournal::Identity(otherFolder, TRANSACTION_REMOTE, 0)));
    EXPECT_EQ(std::string::npos, CInstallJournal::Identity(target, TRANSACTION_REMOTE, 0).find(kPassword));
}

TEST(InstallJournal, RemoveDeletesTheFileAndStopsWriting)
{
    TempFolder folder;
    const std::string path = folder.File("j.journal");
    CTransactionManager manager;
    const CTarget target = RemoteTarget();
    CInstallJournal journal(path, Header(), target, nullptr);
    manager.SetObserver(&journal);
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "shop/a", target, 1);
    // After Remove, the file is gone, and the following addition does not create it again.
    journal.Remove();
    manager.AddTransaction(TRANSACTION_REMOTE, TRANSACTION_FILE, "shop/b", target, 1);
    manager.SetObserver(nullptr);
    struct stat info;
    EXPECT_NE(0, stat(path.c_str(), &info));
}

} // namespace
