// The parallel upload pool against the real servers: a WordPress-sized
// package over five connections, interrupted and resumed; a connection limit
// reported once; permission and delete jobs that handle folders after their
// contents; and the small cases the reading order must get right.
#include "TransferTestSupport.h"

#include "package/TGZArchive.h"
#include "state/AccountRecord.h"
#include "state/TransactionManager.h"
#include "support/TestPackage.h"
#include "transfer/CurlManager.h"
#include "transfer/FTPThreadPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace
{

using namespace transfer_test;

// Collects the pool's OnError calls under a mutex and wakes anyone waiting; all other listener
// events are ignored. The tests read steps and messages directly once the pool has finished.
class RecordingListener : public CInstallerListener
{
  public:
    void OnStepStart(int) override {}
    void OnProgress(int, int, int, int, int, int, const wxString&, int, int) override {}
    void OnActivity(bool) override {}
    void OnStepComplete(int, const wxString&) override {}
    // Only the step and the message are kept; the two flags and the code are dropped.
    void OnError(int step, const wxString& message, bool, bool, int code) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        steps.push_back(step);
        messages.push_back(message);
        m_changed.notify_all();
    }
    // Returns true once at least one error has been recorded, or false when the time runs out. The
    // predicate is checked again after every wakeup.
    bool WaitForError(int seconds)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return !steps.empty(); });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return steps.size();
    }
    std::string First()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Gives an empty string when nothing was reported, so it can always be streamed into a
        // failure message.
        return messages.empty() ? std::string() : std::string(messages[0].utf8_str());
    }
    std::vector<int> steps;
    std::vector<wxString> messages;

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// The installer's upload progress as the pool feeds it: only the thread
// that reads archive data reports, so file numbers never go back.
class OuterProgress : public CCurlProgress
{
  public:
    // Counts reports and notes any index lower than the one before. It flags a report whose name
    // is empty or whose index lies outside 1..count. When stopAtIndex is above 0 and reached,
    // stopWanted is set for an outside thread. Every report returns false.
    bool OnProgress(double, double, double uploadTotal, double uploadNow, const wxString& name, int index,
                    int count) override
    {
        ++reports;
        if (index < lastIndex)
            ++outOfOrder;
        lastIndex = index;
        lastCount = count;
        if (name.empty() || index < 1 || index > count)
            ++malformed;
        if (stopAtIndex > 0 && index >= stopAtIndex)
            stopWanted = true;
        return false;
    }
    void OnComplete() override {}
    void OnStart() override {}
    std::atomic<int> reports{0};
    int lastIndex = 0;
    int lastCount = 0;
    int outOfOrder = 0;
    int malformed = 0;
    int stopAtIndex = 0;
    std::atomic<bool> stopWanted{false};
};

// One sink for both rollback and permission jobs. It keeps the set of step numbers seen and the
// latest done and total counts.
class RollbackRecorder : public CRollbackCallback, public CChmodCallback
{
  public:
    void OnStepStart(int) override {}
    void OnProgress(int step, int itemDone, int, int itemTotal, int, int, const wxString& name, int,
                    int) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        steps.insert(step);
        last = itemDone;
        total = itemTotal;
    }
    std::set<int> steps;
    int last = 0;
    int total = 0;

  private:
    std::mutex m_lock;
};

// Opening at the end makes tellg the file size; the result is -1 when the file cannot be opened.
long long FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : -1;
}

// The WordPress tree of Debian's package, links followed, packed once.
const std::string& WordPressPackage()
{
    // A function-local static: once packing succeeds, the archive is built at most once per
    // process. On failure path stays empty, so the caller sees an empty name and the next call
    // tries again.
    static std::string path;
    if (!path.empty())
        return path;
    static const std::string folder = MakeTempFolder();
    const std::string archive = folder + "/wordpress.tar.gz";
    // -h follows symbolic links, so the archive holds the files themselves; tar's errors are
    // discarded.
    const std::string command = "tar -C /usr/share -chzf '" + archive + "' wordpress 2>/dev/null";
    // system() returning -1 means the shell did not run. tar's own failure is caught by the check
    // for an archive that is missing or empty.
    if (system(command.c_str()) == -1 || FileSize(archive) <= 0)
        return path;
    // The unpacked copy is the reference tree that the uploaded folder is compared against.
    mkdir((folder + "/tree").c_str(), 0755);
    const std::string extract = "tar -C '" + folder + "/tree' -xzf '" + archive + "'";
    if (system(extract.c_str()) != 0)
        return path;
    path = archive;
    return path;
}

std::string WordPressTree()
{
    const std::string& archive = WordPressPackage();
    // The tree lies beside the archive: for "/tmp/x/wordpress.tar.gz" it is
    // "/tmp/x/tree/wordpress".
    return archive.substr(0, archive.rfind('/')) + "/tree/wordpress";
}

// Compares the two ListTree maps of name to size, then the bytes of each entry whose name does not
// end in '/'. Every difference is counted, but only the first four are reported one by one.
// Entries present only in actual are caught by the size comparison alone.
void ExpectSameTree(const std::string& expected, const std::string& actual)
{
    const std::map<std::string, long long> want = ListTree(expected);
    const std::map<std::string, long long> got = ListTree(actual);
    EXPECT_EQ(want.size(), got.size());
    int differences = 0;
    for (const auto& entry : want) {
        auto found = got.find(entry.first);
        if (found == got.end() || found->second != entry.second) {
            if (++differences < 5)
                ADD_FAILURE() << "missing or different: " << entry.first;
            continue;
        }
        if (entry.first.back() != '/' &&
            ReadFile(expected + "/" + entry.first) != ReadFile(actual + "/" + entry.first)) {
            if (++differences < 5)
                ADD_FAILURE() << "content differs: " << entry.first;
        }
    }
    EXPECT_EQ(differences, 0);
}

// Copies the account's login and remote folder into a remote target whose package folder is
// "shop", the folder where the uploads land.
CTarget TargetOfAccount()
{
    const CAccountRecord& account = GetAccountRecord();
    CTarget target;
    target.SetRemote(true);
    target.SetHost(account.host);
    target.SetUserName(account.userName);
    target.SetPassword(account.password);
    target.SetRemoteFolder(account.remoteFolder);
    target.SetPort(account.port);
    target.SetPackageFolderName("shop");
    return target;
}

// What vsftpd stored below a folder, as its log tells.
int StoredUploads(const std::string& folder)
{
    std::ifstream in(HostingEnv::Get()["TESSALY_FTP_LOG"]);
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        if (line.find("UPLOAD: ") != std::string::npos && line.find("/" + folder + "/") != std::string::npos)
            ++count;
    return count;
}

// Counts distinct paths among the remote file transactions marked done; several records for one
// path count once.
int DoneFiles(const CTransactionManager& transactions)
{
    std::set<wxString> done;
    for (const CTransaction& t : transactions.CollectByType(TRANSACTION_REMOTE))
        if (t.kind == TRANSACTION_FILE && t.done)
            done.insert(t.path);
    return static_cast<int>(done.size());
}

// Adds up each done file once. When a path has several records, the last one's size counts.
long long DoneBytes(const CTransactionManager& transactions)
{
    std::map<wxString, long long> done;
    for (const CTransaction& t : transactions.CollectByType(TRANSACTION_REMOTE))
        if (t.kind == TRANSACTION_FILE && t.done)
            done[t.path] = t.size;
    long long bytes = 0;
    for (const auto& file : done)
        bytes += file.second;
    return bytes;
}

class UploadPoolTest : public ::testing::Test
{
  protected:
    // Path quoting is switched off for the pool and switched back on in TearDown. m_ready is set
    // only when setup gets this far, so TearDown removes only folders this test made.
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_unique = UniqueName("pool");
        m_log = MakeTempFolder();
        ASSERT_TRUE(m_transactions.OpenLog(m_log + "/install.log"));
        CCurlManager::SetQuotePaths(false);
        m_ready = true;
    }
    void TearDown() override
    {
        CCurlManager::SetQuotePaths(true);
        m_transactions.CloseLog();
        // When the test failed, up to 20 log lines about errors go to stderr.
        if (HasFailure()) {
            // The pool's own account of what went wrong.
            std::ifstream log(m_log + "/install.log");
            std::string line;
            int shown = 0;
            while (std::getline(log, line) && shown < 20)
                if (line.find("Error") != std::string::npos || line.find("aborting") != std::string::npos ||
                    line.find("expected") != std::string::npos) {
                    std::cerr << "  log: " << line << "\n";
                    ++shown;
                }
        }
        if (m_ready) {
            // The web folder is removed through its path on the server's disk, not over the
            // transfer protocol.
            RemoveTree(HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_unique);
            RemoveTree(m_log);
        }
    }
    // A fresh folder below public_html as the account's remote folder.
    bool UseWebFolder(bool sftp)
    {
        // The account first points at public_html/. A unique subfolder is made there and becomes
        // the remote folder, and m_webDir holds its path on disk.
        if (sftp)
            UseSftpAccount("public_html/");
        else
            UseFtpAccount("public_html/");
        CCurlManager setup(true);
        if (setup.MakeDirectory(CCurlManager::GetFolderUrl(true), wxString::FromUTF8(m_unique), true) != 0) {
            ADD_FAILURE() << "cannot make the test folder: " << setup.GetLastErrorText();
            return false;
        }
        GetAccountRecord().remoteFolder = wxString::FromUTF8("public_html/" + m_unique + "/");
        m_webDir = HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_unique;
        return true;
    }
    std::string WritePackage(const std::vector<tessaly_test::TestEntry>& entries)
    {
        const std::string path = m_log + "/package.tar.gz";
        EXPECT_TRUE(WriteFile(path, tessaly_test::MakeTarGz(entries)));
        return path;
    }
    // BuildQueue on one pass over the archive, the upload on a second one,
    // as the installer does.
    bool Upload(CFTPThreadPool& pool, const std::string& package, int threads, bool* queued = nullptr)
    {
        // The archive is opened twice. BuildQueue reads it once; it is then closed and reopened,
        // so RunUpload reads from the start.
        const CTarget target = TargetOfAccount();
        CTGZArchive archive;
        // The size is narrowed to int32_t for Open, and the same value is used for both opens.
        const int32_t size = static_cast<int32_t>(FileSize(package));
        if (!archive.Open(package, 0, size))
            return false;
        const bool built = pool.BuildQueue(target, &archive);
        archive.Close();
        if (queued)
            *queued = built;
        if (!built)
            return false;
        if (!archive.Open(package, 0, size))
            return false;
        // As the actions page does on an error: resume, then stop the pool.
        bool result = false;
        std::atomic<bool> finished{false};
        // The upload runs on its own thread so that this thread can watch for errors. result is
        // read only after the join.
        std::thread run([&] {
            result = pool.RunUpload(threads, target, false, &archive);
            finished = true;
        });
        // Only errors reported after this point count. While m_stopOnError is set, a new error
        // makes the watcher resume and then stop the pool, and it repeats this on every 10 ms
        // check until the run ends.
        const size_t errors = m_listener.Count();
        while (!finished) {
            if (m_listener.Count() > errors && m_stopOnError) {
                pool.Resume();
                pool.Stop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.join();
        archive.Close();
        return result;
    }

    std::string m_unique;
    std::string m_log;
    std::string m_webDir;
    CTransactionManager m_transactions;
    RecordingListener m_listener;
    bool m_stopOnError = true;
    bool m_ready = false;
};

// A five-thread upload is stopped from outside after about 300 files, then a second pool resumes
// it. The second pool must send only the missing files, in order, and leave a tree equal to the
// source.
TEST_F(UploadPoolTest, WordPressOverFiveConnectionsInterruptedAndResumed)
{
    ASSERT_FALSE(WordPressPackage().empty()) << "Debian's wordpress package is needed (scripts/deps.sh)";
    ASSERT_TRUE(UseWebFolder(false));
    CServerCapabilities capabilities;

    // First run: stopped from outside once a few hundred files went.
    OuterProgress progress;
    // An outside thread calls Stop once progress reaches file 300, so the stop lands in the middle
    // of the run.
    progress.stopAtIndex = 300;
    CFTPThreadPool first(false, false, capabilities, &progress, &m_listener, &m_transactions, "shop");
    std::thread stopper([&] {
        while (!progress.stopWanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        first.Stop();
    });
    EXPECT_FALSE(Upload(first, WordPressPackage(), 5));
    // Set again in case the run ended before reaching file 300, so that the stopper thread leaves
    // its loop and can be joined.
    progress.stopWanted = true;
    stopper.join();
    const int fileCount = first.GetFileCount();
    // These counts are taken between the runs; the second run is measured against them.
    const int doneAfterFirst = DoneFiles(m_transactions);
    const int storedAfterFirst = StoredUploads(m_unique);
    const long long bytesAfterFirst = DoneBytes(m_transactions);
    // Files already read but not yet sent are dropped by the stop.
    EXPECT_GE(doneAfterFirst, 200);
    EXPECT_LT(doneAfterFirst, fileCount);
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();

    // Second run: skips what is done, sends the rest, in archive order.
    OuterProgress resumed;
    CFTPThreadPool second(false, false, capabilities, &resumed, &m_listener, &m_transactions, "shop");
    EXPECT_TRUE(Upload(second, WordPressPackage(), 5));
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();
    // Every file not done in the first run must be stored exactly once by the second run: 1000
    // files with 280 done means 720 new uploads in the log.
    EXPECT_EQ(StoredUploads(m_unique) - storedAfterFirst, fileCount - doneAfterFirst);
    EXPECT_EQ(DoneFiles(m_transactions), fileCount);
    EXPECT_EQ(resumed.doneBefore, second.GetTotalBytes());
    // The speed goes by what this run sent, not by what it found done.
    EXPECT_EQ(resumed.extraBase, second.GetTotalBytes() - bytesAfterFirst);
    EXPECT_EQ(resumed.outOfOrder, 0);
    EXPECT_EQ(resumed.malformed, 0);
    // lastCount is the file total the pool reported and must equal the count from the first pool.
    EXPECT_EQ(resumed.lastCount, fileCount);
    ExpectSameTree(WordPressTree(), m_webDir + "/shop");
}

TEST_F(UploadPoolTest, WordPressOverSftp)
{
    ASSERT_FALSE(WordPressPackage().empty()) << "Debian's wordpress package is needed (scripts/deps.sh)";
    ASSERT_TRUE(UseWebFolder(true));
    OuterProgress progress;
    CFTPThreadPool pool(false, false, CServerCapabilities(), &progress, &m_listener, &m_transactions, "shop");
    EXPECT_TRUE(Upload(pool, WordPressPackage(), 5));
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();
    EXPECT_EQ(progress.outOfOrder, 0);
    EXPECT_EQ(progress.doneBefore, pool.GetTotalBytes());
    EXPECT_EQ(progress.extraBase, pool.GetTotalBytes());
    ExpectSameTree(WordPressTree(), m_webDir + "/shop");
    // The threads' own SFTP channels carried the small files.
    const std::string log = ReadFile(m_log + "/install.log");
    // These log texts tell which path the small files took. A fallback to sending one at a time
    // must not have happened.
    EXPECT_NE(log.find("on its own SFTP channel"), std::string::npos);
    EXPECT_EQ(log.find("one at a time"), std::string::npos);
}

// The thread's own SFTP channel breaks in the middle of a run: the files it
// did not confirm go through the transfer session, and the installation
// completes whole.
TEST_F(UploadPoolTest, BrokenSftpChannelLeavesItsFilesToTheTransferSession)
{
    ASSERT_TRUE(UseWebFolder(true));
    const HostingEnv& env = HostingEnv::Get();
    // Commands and listings stay far below this; the channel's file data
    // passes it in its first run.
    CuttingRelay relay(env["TESSALY_SFTP_HOST"], atoi(env["TESSALY_SFTP_PORT"].c_str()), 48 * 1024);
    ASSERT_GT(relay.Port(), 0);
    GetAccountRecord().port = relay.Port();
    // 40 files of 4000 to 4039 bytes, each filled with one letter from a to z in turn, about 160
    // KB in all and far past the 48 KB cut.
    std::vector<tessaly_test::TestEntry> entries = {{"app/", ""}, {"app/files/", ""}};
    for (int i = 0; i < 40; ++i)
        entries.push_back(
            {"app/files/f" + std::to_string(i) + ".txt", std::string(4000 + i, char('a' + i % 26))});
    const std::string package = WritePackage(entries);
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    // One thread; despite the cut the upload must succeed with no error reported.
    EXPECT_TRUE(Upload(pool, package, 1));
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();
    EXPECT_TRUE(relay.Cut());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(ReadFile(m_webDir + "/shop/files/f" + std::to_string(i) + ".txt"),
                  std::string(4000 + i, char('a' + i % 26)))
            << i;
    EXPECT_EQ(DoneFiles(m_transactions), 40);
    const std::string log = ReadFile(m_log + "/install.log");
    EXPECT_NE(log.find("one at a time: its own SFTP channel failed"), std::string::npos) << log;
}

// A folder the account may list but not write to. The file goes to the
// thread's own SFTP channel first and is refused there; it is sent once more
// the usual way, and what the user reads is that refusal, naming the file.
TEST_F(UploadPoolTest, SftpRefusalIsReportedWithTheServersWords)
{
    ASSERT_TRUE(UseWebFolder(true));
    CCurlManager setup(true);
    const wxString folder = CCurlManager::GetFolderUrl(true);
    ASSERT_EQ(setup.MakeDirectory(folder, "shop/", true), 0) << setup.GetLastErrorText();
    ASSERT_EQ(setup.MakeDirectory(folder, "shop/locked/", true), 0) << setup.GetLastErrorText();
    // 0555 makes the folder listable but not writable. It is set back to 0755 after the run so
    // that TearDown can remove it.
    ASSERT_EQ(chmod((m_webDir + "/shop/locked").c_str(), 0555), 0);
    const std::string package = WritePackage({
        {"app/", ""},
        {"app/locked/", ""},
        {"app/locked/a.txt", "refused"},
    });
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    EXPECT_FALSE(Upload(pool, package, 1));
    chmod((m_webDir + "/shop/locked").c_str(), 0755);
    // Exactly one error, naming the file by its path below "shop".
    ASSERT_EQ(m_listener.Count(), 1u);
    EXPECT_NE(m_listener.First().find("The file shop/locked/a.txt could not be uploaded.\nAccess denied."),
              std::string::npos)
        << m_listener.First();
    const std::string log = ReadFile(m_log + "/install.log");
    EXPECT_EQ(log.find("one at a time"), std::string::npos) << log;
    EXPECT_NE(log.find("refused shop/locked/a.txt on the thread's own channel (status 3)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("PutFile shop/locked/a.txt"), std::string::npos) << log;
    // ModeOf gives -1 here because no file was written.
    EXPECT_EQ(ModeOf(m_webDir + "/shop/locked/a.txt"), -1);
}

TEST_F(UploadPoolTest, ReadingOrderEdgeCases)
{
    // A handful of files for five threads; sizes around the point where a file is
    // streamed rather than read into memory first; an empty file; files in
    // one new folder.
    ASSERT_TRUE(UseWebFolder(true));
    // The sizes come in pairs one byte apart: 16383 and 16384, then 1048576 and 1048577.
    std::vector<tessaly_test::TestEntry> entries = {
        {"app/", ""},
        {"app/a/", ""},
        {"app/a/exact.bin", std::string(16384, 'e')},
        {"app/a/below.bin", std::string(16383, 'b')},
        {"app/a/held.bin", std::string(1 << 20, 'h')},
        {"app/a/streamed.bin", std::string((1 << 20) + 1, 's')},
        {"app/empty.txt", ""},
    };
    const std::string package = WritePackage(entries);
    OuterProgress progress;
    CFTPThreadPool pool(false, false, CServerCapabilities(), &progress, &m_listener, &m_transactions, "shop");
    EXPECT_TRUE(Upload(pool, package, 5));
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();
    EXPECT_EQ(ReadFile(m_webDir + "/shop/a/exact.bin"), std::string(16384, 'e'));
    EXPECT_EQ(ReadFile(m_webDir + "/shop/a/below.bin"), std::string(16383, 'b'));
    EXPECT_EQ(ReadFile(m_webDir + "/shop/a/held.bin"), std::string(1 << 20, 'h'));
    EXPECT_EQ(ReadFile(m_webDir + "/shop/a/streamed.bin"), std::string((1 << 20) + 1, 's'));
    EXPECT_EQ(FileSize(m_webDir + "/shop/empty.txt"), 0);

    // One connection takes every item itself.
    m_transactions.ForgetOtherTargets(TRANSACTION_REMOTE, CTarget());
    CFTPThreadPool single(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "one");
    EXPECT_TRUE(Upload(single, package, 1));
    EXPECT_EQ(ReadFile(m_webDir + "/one/a/exact.bin"), std::string(16384, 'e'));
}

// An entry whose path climbs out of the package folder. BuildQueue must refuse it, so nothing is
// queued, one error is reported on the package step, the web folder stays empty and nothing
// appears above it.
TEST_F(UploadPoolTest, EntriesLeavingThePackageFolderAreRefused)
{
    ASSERT_TRUE(UseWebFolder(false));
    const std::string package = WritePackage({
        {"app/", ""},
        {"app/ok.php", "fine"},
        {"app/../../escaped.php", "<?php evil();"},
    });
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    bool queued = true;
    EXPECT_FALSE(Upload(pool, package, 5, &queued));
    EXPECT_FALSE(queued);
    ASSERT_EQ(m_listener.Count(), 1u);
    EXPECT_EQ(m_listener.steps[0], STEP_UPLOAD_PACKAGE);
    EXPECT_TRUE(ListTree(m_webDir).empty());
    EXPECT_EQ(ModeOf(HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/escaped.php"), -1);
}

TEST_F(UploadPoolTest, ConnectionLimitIsReportedOnce)
{
    // The fault server allows at most two connections, fewer than the five threads the first run
    // asks for.
    FaultServer server({"--max-conns", "2"});
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "");
    std::vector<tessaly_test::TestEntry> entries = {{"app/", ""}};
    // Three folders of ten files each. File n holds 100 + n × 3000 bytes, so f9.php has 27100.
    for (int folder = 0; folder < 3; ++folder) {
        entries.push_back({"app/d" + std::to_string(folder) + "/", ""});
        for (int file = 0; file < 10; ++file)
            entries.push_back({"app/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".php",
                               std::string(100 + file * 3000, 'a' + file)});
    }
    const std::string package = WritePackage(entries);

    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    bool result = true;
    // Off, so that Upload does not stop the pool itself. The test waits for the single error and
    // then stops the pool by hand.
    m_stopOnError = false;
    // Runs on a thread because, with m_stopOnError off, nothing ends the run until Resume and Stop
    // below.
    std::thread run([&] { result = Upload(pool, package, 5); });
    ASSERT_TRUE(m_listener.WaitForError(60));
    // The other threads stop at the paused gate: no second message.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_listener.Count(), 1u);
    EXPECT_EQ(m_listener.steps[0], STEP_UPLOAD_POOL_ERROR);
    EXPECT_NE(m_listener.messages[0].Find("421"), wxNOT_FOUND) << m_listener.messages[0];
    // What the actions page does: resume and stop, then halve the count.
    pool.Resume();
    pool.Stop();
    run.join();
    EXPECT_FALSE(result);

    // The server counts a session until it has seen it close.
    for (int i = 0; i < 50; ++i) {
        int opened = 0, closed = 0;
        for (const std::string& line : server.Log()) {
            opened += line.find(" * connect from") != std::string::npos;
            closed += line.find(" * closed") != std::string::npos;
        }
        if (opened == closed)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    m_stopOnError = true;
    CFTPThreadPool halved(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    // Two threads fit under the limit; the listener must still hold only the first run's error.
    EXPECT_TRUE(Upload(halved, package, 2));
    EXPECT_EQ(m_listener.Count(), 1u);
    const std::map<std::string, long long> tree = ListTree(server.Root() + "/shop");
    // Every archive entry except the top folder "app/" appears under "shop".
    EXPECT_EQ(tree.size(), entries.size() - 1);
    EXPECT_EQ(tree.at("d2/f9.php"), 100 + 9 * 3000);
}

TEST_F(UploadPoolTest, FilesOfOneFolderGoOutWithoutChangingFolderForEach)
{
    // Many small folders of a few files, as in a PHP application: each
    // change of folder costs a connection a CWD per folder level.
    FaultServer server;
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "");
    const int folders = 12;
    const int filesPerFolder = 6;
    std::vector<tessaly_test::TestEntry> entries = {{"app/", ""}, {"app/lib/", ""}};
    for (int folder = 0; folder < folders; ++folder) {
        const std::string name = "app/lib/m" + std::to_string(folder) + "/";
        entries.push_back({name, ""});
        for (int file = 0; file < filesPerFolder; ++file)
            entries.push_back({name + "f" + std::to_string(file) + ".php",
                               std::string(200 + folder * 50 + file, 'a' + file)});
    }
    // A file too large to hold in memory ends a run and is streamed.
    entries.push_back({"app/lib/m3/big.bin", std::string(1100 * 1024, 'z')});
    const std::string package = WritePackage(entries);
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    ASSERT_TRUE(Upload(pool, package, 5));
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();

    const std::map<std::string, long long> tree = ListTree(server.Root() + "/shop");
    EXPECT_EQ(tree.size(), entries.size() - 1);
    EXPECT_EQ(ReadFile(server.Root() + "/shop/lib/m7/f5.php"), std::string(200 + 7 * 50 + 5, 'f'));
    EXPECT_EQ(tree.at("lib/m3/big.bin"), 1100 * 1024);
    // One STOR per file: 12 × 6 small files plus big.bin gives 73.
    EXPECT_EQ(server.CountCommands("STOR"), folders * filesPerFolder + 1);
    // Per folder: one walk down for its files and one for the folder check
    // or creation, each the home folder and three levels. File by file it
    // would be a walk per file.
    EXPECT_LE(server.CountCommands("CWD"), folders * 2 * 4 + 8);
}

// The password is changed, then UseFtpAccount restores the stack's password before the log is
// read. The masking therefore has to happen when the line is written, not when it is read.
TEST_F(UploadPoolTest, PoolLogLinesMaskThePassword)
{
    UseFtpAccount("public_html/");
    GetAccountRecord().password = "s3cret-word";
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    pool.Log("530 Login incorrect for s3cret-word\n");
    UseFtpAccount("public_html/");
    wxString log;
    ASSERT_TRUE(m_transactions.ReadLog(log));
    EXPECT_EQ(log.Find("s3cret-word"), wxNOT_FOUND);
    EXPECT_NE(log.Find("530 Login incorrect for ********"), wxNOT_FOUND) << log;
}

TEST_F(UploadPoolTest, PermissionAndDeleteJobsHandleFoldersAfterTheirContents)
{
    ASSERT_TRUE(UseWebFolder(false));
    const std::map<std::string, long long> before = ListTree(m_webDir);
    // In the archive each folder has mode 0711 and its file 0600. After the upload alone f.php is
    // 0644, so the archive's modes come only from the permissions job.
    std::vector<tessaly_test::TestEntry> entries = {{"app/", ""}};
    for (const char* folder : {"app/x/", "app/x/y/", "app/x/y/z/", "app/w/"}) {
        tessaly_test::TestEntry entry{folder, ""};
        entry.mode = 0711;
        entries.push_back(entry);
        tessaly_test::TestEntry file{std::string(folder) + "f.php", "<?php"};
        file.mode = 0600;
        entries.push_back(file);
    }
    const std::string package = WritePackage(entries);
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    ASSERT_TRUE(Upload(pool, package, 5));
    EXPECT_EQ(ModeOf(m_webDir + "/shop/x/y/f.php"), 0644);

    // Every item gets the archive's permission, folders after their contents.
    RollbackRecorder sink;
    CFTPThreadPool chmod(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    chmod.SetChmodSink(&sink);
    // The upload pool's items drive a permissions job on five threads, and the sink collects its
    // progress.
    EXPECT_TRUE(chmod.RunJob(5, pool.GetItems(), POOL_PERMISSIONS_ALL));
    EXPECT_EQ(m_listener.Count(), 0u) << (m_listener.messages.empty() ? wxString() : m_listener.messages[0]);
    EXPECT_EQ(ModeOf(m_webDir + "/shop/x/y/z/f.php"), 0600);
    EXPECT_EQ(ModeOf(m_webDir + "/shop/x/y/z"), 0711);
    EXPECT_EQ(ModeOf(m_webDir + "/shop/w"), 0711);
    EXPECT_EQ(sink.steps, std::set<int>{STEP_PERMISSIONS});
    // The last done count reported must equal the number of items, so every item was counted.
    EXPECT_EQ(sink.last, static_cast<int>(pool.GetItems().size()));
    // The log shows each folder's change after those of everything below it.
    std::vector<std::string> order;
    std::ifstream log(m_log + "/install.log");
    std::string line;
    // Takes, from each line with "CHMOD ", the text after the first space that follows the mark,
    // which is the changed path.
    while (std::getline(log, line)) {
        const size_t mark = line.find("CHMOD ");
        if (mark != std::string::npos)
            order.push_back(line.substr(line.find(' ', mark + 6) + 1));
    }
    ASSERT_EQ(order.size(), pool.GetItems().size());
    // For each pair in log order, a folder (ending in '/') must not come before a path that begins
    // with it. "x/" logged before "x/y/f.php" would fail.
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = i + 1; j < order.size(); ++j)
            EXPECT_FALSE(order[j].size() > order[i].size() &&
                         order[j].compare(0, order[i].size(), order[i]) == 0 && order[i].back() == '/')
                << order[i] << " changed before " << order[j];

    // The rollback removes everything the upload created, and only that.
    CFTPThreadPool removal(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions,
                           "shop");
    removal.SetRollbackSink(&sink);
    // The rollback items are rebuilt from the recorded remote transactions, not taken from the
    // pool.
    const std::vector<CUploadWorkItem> created =
        CFTPThreadPool::ItemsFromTransactions(m_transactions.CollectByType(TRANSACTION_REMOTE));
    EXPECT_TRUE(removal.RunJob(5, created, POOL_DELETE));
    // The web folder must be back to the listing taken before the upload.
    EXPECT_EQ(ListTree(m_webDir), before);
    EXPECT_TRUE(sink.steps.count(STEP_REMOVE_REMOTE));
    EXPECT_EQ(sink.last, static_cast<int>(created.size()));
}

} // namespace

namespace
{

TEST_F(UploadPoolTest, StopBeforeTheRunEndsItAtOnce)
{
    ASSERT_TRUE(UseWebFolder(false));
    const std::string package = WritePackage({{"app/", ""}, {"app/a.php", "a"}, {"app/b.php", "b"}});
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &m_listener, &m_transactions, "shop");
    // Stop is called before any run. Upload must then return false, write nothing and report no
    // error.
    pool.Stop();
    EXPECT_FALSE(Upload(pool, package, 3));
    EXPECT_TRUE(ListTree(m_webDir).empty());
    EXPECT_EQ(m_listener.Count(), 0u) << m_listener.First();
}

} // namespace
