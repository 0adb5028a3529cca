// The real tessaly-driver, started as the stub starts it, with a real named
// semaphore. Message boxes are answered by pressing Return in them (xdotool).
#include "StartupSupport.h"
#include "platform/NamedSemaphore.h"
#include "startup/DriverApp.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

// Result of one driver run. finished stays false when spawning fails, the deadline passes or the
// process ends by a signal.
struct DriverRun {
    std::string output; // what it wrote to stdout and stderr
    bool finished = false;
    int status = -1;                 // exit status, when it exited
    std::vector<std::string> titles; // of the windows it showed
};

std::string Capture(const std::string& command)
{
    std::string output;
    // The command runs through the shell and only its stdout is read, so callers redirect stderr
    // themselves. A failed popen yields an empty string.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    for (;;) {
        // Reading stops at the first read that returns nothing, whether from end of output or an
        // error.
        size_t got = fread(buffer, 1, sizeof(buffer), pipe);
        if (got == 0)
            break;
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

std::vector<std::string> VisibleWindows(pid_t pid)
{
    std::vector<std::string> windows;
    // --onlyvisible limits the search to mapped windows of this process id.
    std::string output =
        Capture("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string id = output.substr(start, end - start);
        // Only lines made entirely of digits count as window ids, so blank lines and stray text
        // are dropped. A last line without a newline is still taken.
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
            windows.push_back(id);
        start = end + 1;
    }
    return windows;
}

// Starts the driver with these arguments (argument 0 included) and answers
// every window it shows with Return until it ends.
DriverRun RunDriver(const std::vector<std::string>& args)
{
    DriverRun run;
    // argv points into the strings of args, which outlive the spawn.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    tessaly_test::TempFolder scratch;
    std::string outputPath = scratch.File("output.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a freshly truncated file, and fd 2 is then made a copy of fd 1, so
    // stdout and stderr land in the same file in the order they are written.
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, TESSALY_DRIVER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If spawning fails, the result stays unfinished with status -1.
    if (rc != 0)
        return run;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> answered;
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop keep answering windows while the driver still runs.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.output = tessaly_test::ReadFile(outputPath);
            run.finished = WIFEXITED(status);
            // A process ended by a signal leaves status at -1.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // After 60 seconds the driver is killed and reaped, so no zombie is left and the test
            // sees finished as false.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.output = tessaly_test::ReadFile(outputPath);
            return run;
        }
        for (const std::string& window : VisibleWindows(pid)) {
            std::string title = Capture("xdotool getwindowname " + window + " 2>/dev/null");
            if (!title.empty() && title.back() == '\n')
                title.pop_back();
            // A title is recorded once per window id, in the order windows first appear, while
            // every poll answers each visible window again.
            if (std::find(answered.begin(), answered.end(), window) == answered.end()) {
                run.titles.push_back(title);
                answered.push_back(window);
            }
            // The rfind at position 0 is a prefix test. The wizard gets a click at its width minus
            // 54 and height minus 28, computed from xdotool's geometry output; a window titled
            // Demo Notes gets alt+y; any other window gets Return.
            if (title.rfind("Installation - ", 0) == 0) {
                // The wizard: its Cancel button, bottom right, as a user
                // clicks it (a key would need the focus a window manager gives).
                Capture("xdotool mousemove --window " + window + " $(( $(xdotool getwindowgeometry " +
                        window +
                        " | sed -n 's/.*Geometry: \\([0-9]*\\)x.*/\\1/p') - 54 )) $(( $(xdotool "
                        "getwindowgeometry " +
                        window +
                        " | sed -n 's/.*Geometry: [0-9]*x\\([0-9]*\\).*/\\1/p') - 28 )) click 1 2>/dev/null");
            } else if (title == "Demo Notes") {
                // "Exit the installer?": Yes.
                Capture("xdotool windowfocus " + window + " key alt+y 2>/dev/null");
            } else {
                // Without a window manager the focus has to be given explicitly.
                Capture("xdotool windowfocus " + window + " key Return 2>/dev/null");
            }
        }
        // Polls every 150 milliseconds until the driver exits or the deadline passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

class DriverProcess : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string reason = NoDisplayReason();
        if (!reason.empty())
            GTEST_SKIP() << reason;
        // command -v prints nothing when xdotool is absent.
        if (Capture("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        ASSERT_TRUE(m_semaphore.IsOk());
    }

    // A zero-timeout Wait is true only when a post is pending, and it takes that post, so calling
    // it twice detects a second release.
    bool Released() { return m_semaphore.Wait(0); }

    StartupFolder m_folder;
    CNamedSemaphore m_semaphore{kStubSemaphoreName};
};

const int kFailedInitialisation = 255; // -1 as an exit status

TEST_F(DriverProcess, WrongArgumentCountsLeaveTheSemaphoreAlone)
{
    std::string package = m_folder.WritePackage(PackageKind::Normal);
    // Three and five arguments, one on each side of the valid four.
    const std::vector<std::vector<std::string>> argumentLists = {
        {m_folder.ProgramPath(), package, "4"},
        {m_folder.ProgramPath(), package, "4", "1", "x"},
    };
    for (const std::vector<std::string>& args : argumentLists) {
        SCOPED_TRACE(args.size());
        DriverRun run = RunDriver(args);
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(kFailedInitialisation, run.status) << run.output;
        // Exactly one window is expected, the Setup warning.
        EXPECT_EQ(std::vector<std::string>{"Setup"}, run.titles);
        EXPECT_FALSE(Released());
    }
    // A wrong argument count ends start-up before any log is written.
    EXPECT_EQ(0u, m_folder.LogCount());
}

struct BadInstallerCase {
    const char* what;
    std::string installerPath;
    const char* title;
};

TEST_F(DriverProcess, BadInstallationExecutableReleasesTheSemaphore)
{
    const BadInstallerCase cases[] = {
        {"empty argument", "", "Quarvel Package Tessaly"},
        {"missing file", m_folder.File("missing.bin"), "Quarvel Package Tessaly"},
        {"a folder", m_folder.Root(), "Quarvel Package Tessaly"},
        {"damaged trailer", m_folder.WritePackage(PackageKind::DamagedTrailer), "Setup"},
    };
    for (const BadInstallerCase& c : cases) {
        SCOPED_TRACE(c.what);
        DriverRun run = RunDriver({m_folder.ProgramPath(), c.installerPath, "4", "1"});
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(kFailedInitialisation, run.status) << run.output;
        EXPECT_EQ(std::vector<std::string>{c.title}, run.titles);
        EXPECT_TRUE(Released()) << run.output;
        // The second Wait must find nothing, so each bad path releases the stub exactly once.
        EXPECT_FALSE(Released()) << "released more than once";
    }
    EXPECT_EQ(0u, m_folder.LogCount());
}

// 588 reaches a parent as 588 & 0xFF.
TEST_F(DriverProcess, DriverMismatchEndsWith588)
{
    std::string package = m_folder.WritePackage(PackageKind::DriverMismatch);
    DriverRun run = RunDriver({m_folder.ProgramPath(), package, "4", "1"});
    ASSERT_TRUE(run.finished) << run.output;
    // 588 is 2 × 256 + 76, so the parent sees 76.
    EXPECT_EQ(588 & 0xFF, run.status);
    EXPECT_EQ(std::vector<std::string>{"Fatal Error"}, run.titles);
    EXPECT_TRUE(Released()) << run.output;
}

TEST_F(DriverProcess, NormalRunWritesTheLogAndSignalsTheStub)
{
    std::string package = m_folder.WritePackage(PackageKind::Normal);
    DriverRun run = RunDriver({m_folder.ProgramPath(), package, "4", "1"});
    ASSERT_TRUE(run.finished) << run.output;
    // Even a normal run ends with 255 here, because the wizard is cancelled and the exit is
    // confirmed.
    EXPECT_EQ(kFailedInitialisation, run.status) << run.output;
    // First the wizard, titled after the package, then the confirmation box titled with the
    // package name alone.
    EXPECT_EQ((std::vector<std::string>{"Installation - Demo Notes", "Demo Notes"}), run.titles)
        << run.output;
    EXPECT_TRUE(Released()) << run.output;
    EXPECT_FALSE(Released()) << "released more than once";

    std::string log = m_folder.LogText();
    EXPECT_NE(std::string::npos, log.find("] Package name:\t\tDemo Notes\n")) << log;
    EXPECT_NE(std::string::npos, log.find("] Stub version:\t\t4.1\n")) << log;
    EXPECT_NE(std::string::npos, log.find("] Driver version:\t\t4.1.0 (SSL support enabled)\n")) << log;
    // The anchored pattern requires the wizard's exit to be the last line of the log.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\] Wizard exited\\.\n$"))) << log;
    EXPECT_TRUE(tessaly_test::FileExists(m_folder.ProgramFolder() + "quarvel_installer_packager_unpack_tmp"));
}

// The fifth argument is ignored; the sixth names a preset file, read and
// deleted; an empty sixth is the four-argument form.
TEST_F(DriverProcess, SixArgumentForm)
{
    std::string package = m_folder.WritePackage(PackageKind::Normal);
    std::string preset = m_folder.File("preset.txt");
    // The first run reads and deletes this file, and the second passes empty fifth and sixth
    // arguments.
    ASSERT_TRUE(tessaly_test::WriteFile(preset, "ftp-host ftp.example.org\n"));
    const std::vector<std::vector<std::string>> argumentLists = {
        {m_folder.ProgramPath(), package, "4", "1", "whatever it holds", preset},
        {m_folder.ProgramPath(), package, "4", "1", "", ""},
    };
    for (const std::vector<std::string>& args : argumentLists) {
        DriverRun run = RunDriver(args);
        ASSERT_TRUE(run.finished) << run.output;
        EXPECT_EQ(kFailedInitialisation, run.status) << run.output;
        EXPECT_TRUE(Released()) << run.output;
    }
    // Checked only after both runs.
    EXPECT_FALSE(tessaly_test::FileExists(preset));
}

// A stub that created no semaphore does not disturb start-up.
TEST(DriverWithoutSemaphore, RunsNormally)
{
    std::string reason = NoDisplayReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    StartupFolder folder;
    std::string package = folder.WritePackage(PackageKind::Normal);
    // No semaphore object is opened here, and only the exit status and the log are checked.
    DriverRun run = RunDriver({folder.ProgramPath(), package, "4", "1"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(kFailedInitialisation, run.status) << run.output;
    EXPECT_NE(std::string::npos, folder.LogText().find("Wizard exited."));
}

} // namespace
