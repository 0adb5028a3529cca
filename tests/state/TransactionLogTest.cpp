/*
 * Exercises the transaction manager's log file through OpenLog, Log, ReadLog, ShowLog and
 * AddTransaction. Each test works on a log.txt inside a fresh temporary folder that the fixture
 * creates and removes. Results are checked by reading the file back, often while the manager is
 * still alive, and each stamped line is matched against the kStamp pattern. The tests cover blank
 * entries, truncation on open, a manager with no open log, the hand-off of a .txt copy to the
 * shell, whole lines under many writers, and refusal to open through a symbolic link.
 */
#include "platform/ShellOpener.h"
#include "state/TransactionManager.h"
#include "support/Files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class LogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array;
        // if the call fails, the assertion ends SetUp before m_folder is set.
        char pattern[] = "/tmp/state-log-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_folder = pattern;
        m_path = m_folder + "/log.txt";
    }
    // remove_all takes the whole folder, including the log, any link planted in it and the victim
    // file of the link test.
    void TearDown() override { fs::remove_all(m_folder); }

    std::string FileText() const { return tessaly_test::ReadFile(m_path); }

    std::string m_folder;
    std::string m_path;
};

// A bracketed four-digit year, month and day separated by slashes, then hours, minutes and
// seconds, followed by one space; it is spliced unanchored into larger patterns.
const char kStamp[] = R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] )";

TEST_F(LogTest, EntriesAreStampedUnlessBlankAndFlushedAtOnce)
{
    CTransactionManager manager;
    ASSERT_TRUE(manager.OpenLog(m_path));
    manager.Log("first line\n");
    manager.Log(" \t\n");
    manager.Log("");
    manager.Log("  indented\n");
    // Still open: each entry must already be in the file.
    std::string text = FileText();
    // The whitespace-only entry must appear as written but without a stamp, the empty entry must
    // add nothing, and the leading spaces of the indented entry must survive after its stamp; the
    // $ anchor rules out any further output.
    std::regex expected(std::string("^") + kStamp + "first line\n \t\n" + kStamp + "  indented\n$");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, AddTransactionLogsThePath)
{
    CTransactionManager manager;
    ASSERT_TRUE(manager.OpenLog(m_path));
    manager.AddTransaction(TRANSACTION_LOCAL, TRANSACTION_FILE, "/srv/app/index.php", CTarget(), 7);
    // Only the path is expected in the log, stamped, with none of the kind, type or size 7; the
    // dot is escaped so it matches only a literal dot.
    std::regex expected(std::string("^") + kStamp + "/srv/app/index\\.php\n$");
    EXPECT_TRUE(std::regex_match(FileText(), expected)) << FileText();
}

TEST_F(LogTest, WithoutALogEntriesAreDropped)
{
    CTransactionManager manager;
    manager.Log("nowhere\n");
    // OpenLog fails on a folder that does not exist; Log before and after must then do nothing,
    // and ReadLog and ShowLog must both report false.
    EXPECT_FALSE(manager.OpenLog(m_folder + "/missing/log.txt"));
    manager.Log("nowhere either\n");
    wxString text;
    EXPECT_FALSE(manager.ReadLog(text));
    EXPECT_FALSE(manager.ShowLog());
}

TEST_F(LogTest, OpeningTruncatesAndReadLogReturnsEverything)
{
    {
        std::ofstream old(m_path);
        old << "left from before\n";
    }
    CTransactionManager manager;
    ASSERT_TRUE(manager.OpenLog(m_path));
    // A 20000-byte line makes ReadLog go round its read loop more than once, so a reader that
    // returned only its first chunk would fail the find below.
    std::string big(20000, 'x'); // more than one read chunk
    manager.Log(big + "\n");
    manager.Log("Gr\xc3\xbc\xc3\x9f"
                "e\n");
    wxString text;
    ASSERT_TRUE(manager.ReadLog(text));
    // The text written before OpenLog must be gone, so opening truncates rather than appends.
    EXPECT_EQ(wxString::npos, text.find("left from before"));
    EXPECT_NE(wxString::npos, text.find(wxString(big)));
    // The expected text is built with FromUTF8, so ReadLog must decode the file as UTF-8 for the
    // non-ASCII bytes to match.
    EXPECT_NE(wxString::npos, text.find(wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f"
                                                           "e")));
}

// Stands in for the platform opener so ShowLog's hand-off can be seen without launching anything;
// each call is recorded and reported as successful.
class RecordingOpener : public CShellOpener
{
  public:
    bool Open(const wxString& target, EShellVerb verb) override
    {
        opened.push_back(target.ToStdString());
        verbs.push_back(verb);
        return true;
    }
    std::vector<std::string> opened;
    std::vector<EShellVerb> verbs;
};

TEST_F(LogTest, ShowLogOpensATextCopy)
{
    CTransactionManager manager;
    ASSERT_TRUE(manager.OpenLog(m_path));
    manager.Log("to be shown\n");
    RecordingOpener opener;
    // The opener is installed only around the ShowLog call and reset before any assertion can end
    // the test early, so no later code keeps a pointer to this stack object.
    SetShellOpener(&opener);
    bool shown = manager.ShowLog();
    SetShellOpener(nullptr);
    ASSERT_TRUE(shown);
    ASSERT_EQ(1u, opener.opened.size());
    EXPECT_EQ(SHELL_OPEN, opener.verbs[0]);
    const std::string& copy = opener.opened[0];
    // The copy handed to the shell must end in .txt and hold exactly what the log file holds.
    EXPECT_EQ(".txt", copy.substr(copy.size() - 4));
    EXPECT_EQ(FileText(), tessaly_test::ReadFile(copy));
    fs::remove(copy);
    // The temporary name itself is not left behind.
    EXPECT_FALSE(fs::exists(copy.substr(0, copy.size() - 4)));
}

// Entries come from the user-interface, worker and upload threads at once;
// every line must come out whole.
TEST_F(LogTest, LinesFromManyThreadsNeverInterleave)
{
    CTransactionManager manager;
    ASSERT_TRUE(manager.OpenLog(m_path));
    const int threads = 8;
    const int entries = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&manager, t] {
            // Each thread writes its own letter in its own length, 200 + 37 × t; thread 3, for
            // example, writes 311 copies of 'd'. A line spliced from two writers would then show
            // mixed letters or a wrong length.
            std::string filler(200 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < entries; ++i)
                manager.Log("thread " + std::to_string(t) + " entry " + std::to_string(i) + " " + filler +
                            "\n");
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::istringstream lines(FileText());
    std::regex shape(std::string("^") + kStamp + R"(thread (\d) entry (\d+) ([a-z]+)$)");
    std::vector<int> next(threads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        // Every line must match the stamped shape whole; only the first 120 characters are printed
        // on failure to keep the output short.
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line.substr(0, 120);
        int t = std::stoi(match[1]);
        // Entries of one thread must appear in the order that thread logged them, from 0 up with
        // no gaps.
        EXPECT_EQ(next[t], std::stoi(match[2]));
        next[t] = std::stoi(match[2]) + 1;
        EXPECT_EQ(std::string(200 + t * 37, static_cast<char>('a' + t)), match[3].str());
        ++count;
    }
    // 8 threads × 400 entries gives 3200 lines, so no line may be lost or split into two.
    EXPECT_EQ(threads * entries, count);
}

} // namespace

namespace
{

// Logs lie in shared folders such as /tmp.
TEST_F(LogTest, NeverWritesThroughALinkAndStaysPrivate)
{
    std::string victim = m_folder + "/victim.txt";
    {
        std::ofstream out(victim);
        out << "precious\n";
    }
    // The log path is made a symbolic link to another file. OpenLog must refuse it, and the Log
    // call after the failure must leave the linked file untouched.
    ASSERT_EQ(0, symlink(victim.c_str(), m_path.c_str()));
    CTransactionManager manager;
    EXPECT_FALSE(manager.OpenLog(m_path));
    manager.Log("overwritten?\n");
    EXPECT_EQ("precious\n", tessaly_test::ReadFile(victim));

    ASSERT_EQ(0, unlink(m_path.c_str()));
    // With the link gone, OpenLog must succeed and create a file whose permission bits are exactly
    // 0600.
    ASSERT_TRUE(manager.OpenLog(m_path));
    struct stat info;
    ASSERT_EQ(0, stat(m_path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
}

} // namespace
