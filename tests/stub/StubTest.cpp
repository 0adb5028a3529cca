// tessaly-stub run as a real process against the fake driver: what the driver
// is given, when the stub returns, and what it leaves behind.
#include "platform/NamedSemaphore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <map>
#include <semaphore.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

const char kSemaphore[] = "package_tessaly_semaphore";

int RemoveEntry(const char* path, const struct stat*, int flag, struct FTW*)
{
    if (flag == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

class CScratchFolder
{
  public:
    CScratchFolder()
    {
        char pattern[] = "/tmp/stub-test-XXXXXX";
        char* made = mkdtemp(pattern);
        m_path = made ? made : "";
    }
    ~CScratchFolder() { nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool SemaphoreExists()
{
    sem_t* sem = sem_open(SemaphorePosixName(kSemaphore).c_str(), 0);
    if (sem == SEM_FAILED)
        return false;
    sem_close(sem);
    return true;
}

std::map<std::string, std::string> ReadRecord(const std::string& path)
{
    std::map<std::string, std::string> record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type space = line.find(' ');
        if (space != std::string::npos)
            record[line.substr(0, space)] = line.substr(space + 1);
    }
    return record;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of a program with extra environment variables; stderr goes to a file.
class CStubRun
{
  public:
    CStubRun(const std::string& program, const std::map<std::string, std::string>& variables,
             const std::string& stderrPath)
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            std::string name = text.substr(0, text.find('='));
            if (!variables.count(name) && name != "TESSALY_DRIVER" && name.rfind("FAKE_DRIVER_", 0) != 0)
                environment.push_back(text);
        }
        for (const auto& variable : variables)
            environment.push_back(variable.first + "=" + variable.second);
        std::vector<char*> envp;
        for (std::string& text : environment)
            envp.push_back(&text[0]);
        envp.push_back(nullptr);

        std::string argument0 = program;
        char* argv[] = {&argument0[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
    }

    pid_t Pid() const { return m_pid; }

    // The exit code, or -1 when the program did not end in time.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t rc = waitpid(m_pid, &status, WNOHANG);
            if (rc == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    ~CStubRun()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

  private:
    pid_t m_pid = -1;
};

class StubTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.Path().empty());
        m_tmp = m_scratch.Path() + "/tmp";
        ASSERT_EQ(0, mkdir(m_tmp.c_str(), 0755));
        m_record = m_scratch.Path() + "/record.txt";
        m_stderr = m_scratch.Path() + "/stderr.txt";
    }

    std::map<std::string, std::string> Variables(const std::string& mode, const std::string& status = "0")
    {
        return {{"TMPDIR", m_tmp},
                {"TESSALY_DRIVER", FAKE_DRIVER_PATH},
                {"FAKE_DRIVER_MODE", mode},
                {"FAKE_DRIVER_STATUS", status},
                {"FAKE_DRIVER_RECORD", m_record}};
    }

    // Private folders ("tessaly-*") the stub left in its temporary folder.
    std::vector<std::string> PrivateFoldersLeft()
    {
        std::vector<std::string> left;
        for (const std::string& name : FolderEntries(m_tmp))
            if (name.rfind("tessaly-", 0) == 0)
                left.push_back(name);
        return left;
    }

    bool WaitForRecord()
    {
        for (int i = 0; i < 500 && !Exists(m_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Exists(m_record);
    }

    CScratchFolder m_scratch;
    std::string m_tmp;
    std::string m_record;
    std::string m_stderr;
};

TEST_F(StubTest, StartsTheDriverCopyWithItsCommandLineAndCleansUpAfterTheRelease)
{
    CStubRun run(STUB_PATH, Variables("release", "255"), m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(0, run.Wait()) << ReadText(m_stderr);

    auto record = ReadRecord(m_record);
    EXPECT_EQ("4", record["argc"]);
    const std::string copy = record["argv0"];
    EXPECT_EQ(m_tmp + "/tessaly-", copy.substr(0, m_tmp.size() + 9));
    EXPECT_EQ("/tessaly-driver", copy.substr(copy.rfind('/')));
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, realpath(STUB_PATH, resolved));
    EXPECT_EQ(resolved, record["argv1"]);
    EXPECT_EQ("4", record["argv2"]);
    EXPECT_EQ("1", record["argv3"]);
    EXPECT_EQ("700", record["foldermode"]);
    EXPECT_EQ("present", record["semaphore"]);

    // The private folder with everything the driver unpacked is gone; the
    // log in the parent folder stays, and so does nothing else.
    EXPECT_TRUE(PrivateFoldersLeft().empty());
    EXPECT_TRUE(Exists(m_tmp + "/QuarvelInstallerLog_1.txt"));
    EXPECT_FALSE(SemaphoreExists());
}

TEST_F(StubTest, ExitStatusFollowsTheDriverThatEndsFirst)
{
    struct Case {
        const char* mode;
        const char* status;
        int expected;
        bool mismatchMessage;
    };
    const Case cases[] = {
        {"exit", "588", 76, true},           // mismatch before any release
        {"release-mismatch", "0", 76, true}, // the driver releases, then ends with 588
        {"exit", "3", 3, false},             // any other failure is passed on
        {"exit", "0", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.status);
        unlink(m_record.c_str());
        CStubRun run(STUB_PATH, Variables(c.mode, c.status), m_stderr);
        ASSERT_GT(run.Pid(), 0);
        EXPECT_EQ(c.expected, run.Wait());
        std::string errors = ReadText(m_stderr);
        bool hasMessage = errors.find("Error: The program was forced to close due to a Driver mismatch") !=
                          std::string::npos;
        EXPECT_EQ(c.mismatchMessage, hasMessage) << errors;
        EXPECT_TRUE(Exists(m_record));
        EXPECT_TRUE(PrivateFoldersLeft().empty());
        EXPECT_FALSE(SemaphoreExists());
    }
}

TEST_F(StubTest, FindsTheDriverBesideItself)
{
    // An installation folder holding the stub and the driver, as shipped.
    const std::string folder = m_scratch.Path() + "/shipped";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string stub = folder + "/setup";
    ASSERT_EQ(0, system(("cp '" STUB_PATH "' '" + stub + "' && cp '" FAKE_DRIVER_PATH "' '" + folder +
                         "/tessaly-driver'")
                            .c_str()));

    auto variables = Variables("release");
    variables.erase("TESSALY_DRIVER");
    CStubRun run(stub, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(0, run.Wait()) << ReadText(m_stderr);
    EXPECT_EQ(stub, ReadRecord(m_record)["argv1"]);
}

TEST_F(StubTest, MissingDriverIsReportedByName)
{
    auto variables = Variables("release");
    variables["TESSALY_DRIVER"] = m_scratch.Path() + "/no-such-driver";
    CStubRun run(STUB_PATH, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(1, run.Wait());
    EXPECT_NE(std::string::npos, ReadText(m_stderr).find(m_scratch.Path() + "/no-such-driver"));
    EXPECT_TRUE(PrivateFoldersLeft().empty());
    EXPECT_FALSE(SemaphoreExists());
}

TEST_F(StubTest, TimeOutLeavesTheDriverRunning)
{
    auto variables = Variables("hang");
    variables["TESSALY_STUB_TIMEOUT"] = "1";
    CStubRun run(STUB_PATH, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(1, run.Wait());
    EXPECT_NE(std::string::npos, ReadText(m_stderr).find("did not answer"));
    EXPECT_FALSE(SemaphoreExists());

    ASSERT_TRUE(WaitForRecord());
    pid_t driver = static_cast<pid_t>(std::stol(ReadRecord(m_record)["pid"]));
    EXPECT_EQ(0, kill(driver, 0)) << "the driver was killed";
    // The driver is the stub's orphan now; it is this test's to end.
    kill(driver, SIGKILL);
}

TEST_F(StubTest, ForwardsTerminationToTheDriver)
{
    CStubRun run(STUB_PATH, Variables("wait-term"), m_stderr);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(WaitForRecord());
    ASSERT_EQ(0, kill(run.Pid(), SIGTERM));
    // The fake ends with 42 on SIGTERM; the stub passes that on.
    EXPECT_EQ(42, run.Wait());
    EXPECT_TRUE(PrivateFoldersLeft().empty());
    EXPECT_FALSE(SemaphoreExists());
}

} // namespace
