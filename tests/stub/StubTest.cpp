// tessaly-stub run as a real process against the fake driver: what the driver
// is given, when the stub returns, and what it leaves behind.
#include "platform/NamedSemaphore.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"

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
#include <openssl/evp.h>
#include <semaphore.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// This is the name the fake driver releases; the stub is expected to have the semaphore while the
// driver runs and to remove it afterwards.
const char kSemaphore[] = "package_tessaly_semaphore";

// nftw callback: with FTW_DEPTH, each folder arrives after its contents with flag FTW_DP and is
// removed with rmdir, and every other entry is unlinked. Failures are ignored, and returning 0
// keeps the walk going.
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
        // On failure the path is empty; StubTest::SetUp asserts that it is not, before anything is
        // written.
        m_path = made ? made : "";
    }
    // FTW_PHYS makes a symbolic link unlinked as itself rather than followed; 16 is the most
    // descriptors nftw may hold open at once.
    ~CScratchFolder() { nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// Answers the entry names without "." and "..", in readdir order; a folder that cannot be opened
// gives an empty list.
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
    // lstat is used so that a dangling symbolic link still counts as present.
    return lstat(path.c_str(), &info) == 0;
}

bool SemaphoreExists()
{
    // Opening with flags 0 never creates the semaphore, so this only reports whether one already
    // exists.
    sem_t* sem = sem_open(SemaphorePosixName(kSemaphore).c_str(), 0);
    if (sem == SEM_FAILED)
        return false;
    sem_close(sem);
    return true;
}

// Parses the fake driver's "key value" lines, splitting at the first space so a value may contain
// spaces. Lines without a space are skipped, a repeated key keeps its last value, and a missing
// file gives an empty map.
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

using tessaly_test::ReadFile;

// One run of a program with extra environment variables; stderr goes to a file.
class CStubRun
{
  public:
    CStubRun(const std::string& program, const std::map<std::string, std::string>& variables,
             const std::string& stderrPath)
    {
        const tessaly_test::ChildEnvironment environment(variables, [](const std::string& name) {
            return name == "TESSALY_DRIVER" || name.rfind("FAKE_DRIVER_", 0) == 0;
        });

        std::string argument0 = program;
        // posix_spawn takes non-const char pointers, so argument 0 is copied into a local string
        // whose buffer can be passed.
        char* argv[] = {&argument0[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 of the child is opened on stderrPath and truncated, so each run's stderr
        // file holds only that run's messages.
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environment.Get());
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn leaves -1, which the tests catch with ASSERT_GT on Pid.
        if (rc != 0)
            m_pid = -1;
    }

    pid_t Pid() const { return m_pid; }

    // The exit code, or -1 when the program did not end in time.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        // Polls with WNOHANG every 20 ms until the deadline. A death by signal is reported as 128
        // plus the signal, so SIGKILL (9) gives 137.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t rc = waitpid(m_pid, &status, WNOHANG);
            if (rc == m_pid) {
                // Clearing the pid once the child is reaped keeps the destructor from signalling a
                // process ID that may since have been reused.
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    ~CStubRun()
    {
        // A program still running after Wait timed out, or never waited for, is killed and reaped,
        // so no child outlives its test.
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
        // This folder is given to the stub as TMPDIR, so the private folders and log it creates
        // land here, where the tests can count them.
        m_tmp = m_scratch.Path() + "/tmp";
        ASSERT_EQ(0, mkdir(m_tmp.c_str(), 0755));
        m_record = m_scratch.Path() + "/record.txt";
        m_stderr = m_scratch.Path() + "/stderr.txt";
    }

    std::map<std::string, std::string> Variables(const std::string& mode, const std::string& status = "0")
    {
        // Every run names the fake driver and tells it its mode, its exit status and where to
        // write its record; the status defaults to 0.
        std::map<std::string, std::string> variables = {{"TMPDIR", m_tmp},
                                                        {"TESSALY_DRIVER", FAKE_DRIVER_PATH},
                                                        {"FAKE_DRIVER_MODE", mode},
                                                        {"FAKE_DRIVER_STATUS", status},
                                                        {"FAKE_DRIVER_RECORD", m_record}};
        // The fake driver opens no display; the stub only asks whether
        // there is one.
        variables["DISPLAY"] = ":stub-test";
        return variables;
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
        // Polls for up to 500 × 10 ms, five seconds. The fake writes its record under another name
        // and renames it, so once the file exists it is complete.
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
    // In release mode the fake exits with 255 after releasing the semaphore, yet the stub must
    // answer 0; once the semaphore is released, the driver's later status is not passed on unless
    // it is the mismatch status tested below.
    CStubRun run(STUB_PATH, Variables("release", "255"), m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(0, run.Wait()) << ReadFile(m_stderr);

    auto record = ReadRecord(m_record);
    EXPECT_EQ("4", record["argc"]);
    const std::string copy = record["argv0"];
    // The copy must lie in a folder under TMPDIR whose name starts "tessaly-"; m_tmp.size() + 9
    // covers the nine characters of "/tessaly-".
    EXPECT_EQ(m_tmp + "/tessaly-", copy.substr(0, m_tmp.size() + 9));
    EXPECT_EQ("/tessaly-driver", copy.substr(copy.rfind('/')));
    char resolved[PATH_MAX];
    ASSERT_NE(nullptr, realpath(STUB_PATH, resolved));
    // The driver's second argument is the stub's own path with links resolved, so it is compared
    // with realpath of STUB_PATH.
    EXPECT_EQ(resolved, record["argv1"]);
    EXPECT_EQ("4", record["argv2"]);
    EXPECT_EQ("1", record["argv3"]);
    EXPECT_EQ("700", record["foldermode"]);
    // The semaphore must already exist when the driver starts, so the stub creates it before
    // spawning.
    EXPECT_EQ("present", record["semaphore"]);

    // The private folder with everything the driver unpacked is gone; the
    // log in the parent folder stays, and so does nothing else.
    EXPECT_TRUE(PrivateFoldersLeft().empty());
    // The fake wrote its log into the parent of its private folder, which is m_tmp; that file must
    // survive the clean-up of the private folder.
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
    // An exit with the mismatch status, before or after the release, gives 76 and the mismatch
    // message; any other status is passed on unchanged.
    const Case cases[] = {
        {"exit", "588", 76, true},           // mismatch before any release
        {"release-mismatch", "0", 76, true}, // the driver releases, then ends with 588
        {"exit", "3", 3, false},             // any other failure is passed on
        {"exit", "0", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.status);
        // The old record is removed so that each case's Exists check sees a record written by that
        // case's own run.
        unlink(m_record.c_str());
        CStubRun run(STUB_PATH, Variables(c.mode, c.status), m_stderr);
        ASSERT_GT(run.Pid(), 0);
        EXPECT_EQ(c.expected, run.Wait());
        std::string errors = ReadFile(m_stderr);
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
    // The stub and the fake driver are copied by the shell into one folder, the fake under the
    // name tessaly-driver, with no TESSALY_DRIVER set.
    ASSERT_EQ(0, system(("cp '" STUB_PATH "' '" + stub + "' && cp '" FAKE_DRIVER_PATH "' '" + folder +
                         "/tessaly-driver'")
                            .c_str()));

    auto variables = Variables("release");
    variables.erase("TESSALY_DRIVER");
    CStubRun run(stub, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(0, run.Wait()) << ReadFile(m_stderr);
    // The stub is expected to find the driver in its own folder and to pass its own path, as run,
    // as the driver's second argument.
    EXPECT_EQ(stub, ReadRecord(m_record)["argv1"]);
}

TEST_F(StubTest, MissingDriverIsReportedByName)
{
    auto variables = Variables("release");
    variables["TESSALY_DRIVER"] = m_scratch.Path() + "/no-such-driver";
    CStubRun run(STUB_PATH, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    // A driver path that does not exist gives exit 1 and a message naming that path, and leaves no
    // private folder or semaphore.
    EXPECT_EQ(1, run.Wait());
    EXPECT_NE(std::string::npos, ReadFile(m_stderr).find(m_scratch.Path() + "/no-such-driver"));
    EXPECT_TRUE(PrivateFoldersLeft().empty());
    EXPECT_FALSE(SemaphoreExists());
}

TEST_F(StubTest, TimeOutLeavesTheDriverRunning)
{
    auto variables = Variables("hang");
    // The stub is given one second, while the fake sleeps for 30 seconds without releasing, so the
    // stub gives up first.
    variables["TESSALY_STUB_TIMEOUT"] = "1";
    CStubRun run(STUB_PATH, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(1, run.Wait());
    EXPECT_NE(std::string::npos, ReadFile(m_stderr).find("did not answer"));
    EXPECT_FALSE(SemaphoreExists());

    ASSERT_TRUE(WaitForRecord());
    pid_t driver = static_cast<pid_t>(std::stol(ReadRecord(m_record)["pid"]));
    // Signal 0 only checks that the process exists: the stub must give up without killing the
    // driver.
    EXPECT_EQ(0, kill(driver, 0)) << "the driver was killed";
    // The driver is the stub's orphan now; it is this test's to end.
    kill(driver, SIGKILL);
}

TEST_F(StubTest, ForwardsTerminationToTheDriver)
{
    CStubRun run(STUB_PATH, Variables("wait-term"), m_stderr);
    ASSERT_GT(run.Pid(), 0);
    // The fake installs its SIGTERM handler before writing its record, so waiting for the record
    // makes sure the signal will find the handler in place.
    ASSERT_TRUE(WaitForRecord());
    ASSERT_EQ(0, kill(run.Pid(), SIGTERM));
    // The fake ends with 42 on SIGTERM; the stub passes that on.
    EXPECT_EQ(42, run.Wait());
    EXPECT_TRUE(PrivateFoldersLeft().empty());
    EXPECT_FALSE(SemaphoreExists());
}

// Installation executables packed by tessaly-pack, carrying a driver of the
// test's choosing, run as a user runs them: no TESSALY_DRIVER.
class CarriedDriverTest : public StubTest
{
  protected:
    void SetUp() override
    {
        StubTest::SetUp();
        const std::string source = m_scratch.Path() + "/source";
        ASSERT_EQ(0, mkdir(source.c_str(), 0755));
        ASSERT_EQ(0, mkdir((source + "/app").c_str(), 0755));
        // A minimal source tree, one PHP file in app, and a manifest naming that folder, is all
        // that tessaly-pack is given.
        std::ofstream(source + "/app/index.php") << "<?php echo 'hi';";
        m_manifest = source + "/manifest.json";
        std::ofstream(m_manifest) << R"({"app": "app", "product_name": "Tool"})";
    }

    // Packs the application with driver (empty: none) into a folder of its
    // own that holds nothing else, and answers the executable's path.
    std::string Pack(const std::string& driver, const std::string& folderName)
    {
        const std::string folder = m_scratch.Path() + "/" + folderName;
        mkdir(folder.c_str(), 0755);
        const std::string output = folder + "/setup";
        std::string command = "'" PACK_PATH "' --manifest '" + m_manifest + "' --stub '" STUB_PATH "' " +
                              (driver.empty() ? "--no-driver" : "--driver '" + driver + "'") + " -o '" +
                              output + "' >'" + m_scratch.Path() + "/pack.log' 2>&1";
        EXPECT_EQ(0, system(command.c_str())) << ReadFile(m_scratch.Path() + "/pack.log");
        return output;
    }

    // What a user's session has: a display, and no driver named.
    std::map<std::string, std::string> UserVariables(const std::string& mode)
    {
        auto variables = Variables(mode);
        variables.erase("TESSALY_DRIVER");
        return variables;
    }

    std::string m_manifest;
};

// Reads width bytes at at as a little-endian number, folding from the highest byte down; the bytes
// 0x10 0x02 give 0x0210, which is 528.
int64_t LittleEndian(const std::string& bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return static_cast<int64_t>(value);
}

// Where the package starts: the descriptor start in the trailer.
size_t PackageStart(const std::string& executable)
{
    // The trailer is the last 16 bytes, four 4-byte fields; the field at size − 12 is the second
    // of them and holds where the package starts.
    return static_cast<size_t>(LittleEndian(executable, executable.size() - 12, 4));
}

std::string Sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // The raw digest of 32 bytes, not hex, so it can be compared directly with the checksum stored
    // in the driver frame.
    return std::string(reinterpret_cast<char*>(digest), length);
}

TEST_F(CarriedDriverTest, RunsTheDriverItCarriesAndRemovesTheCopy)
{
    const std::string setup = Pack(FAKE_DRIVER_PATH, "downloads");
    CStubRun run(setup, UserVariables("release"), m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(0, run.Wait()) << ReadFile(m_stderr);

    auto record = ReadRecord(m_record);
    const std::string copy = record["argv0"];
    EXPECT_EQ(m_tmp + "/tessaly-", copy.substr(0, m_tmp.size() + 9));
    EXPECT_EQ("/tessaly-driver", copy.substr(copy.rfind('/')));
    EXPECT_EQ(setup, record["argv1"]);
    EXPECT_EQ("4", record["argv2"]);
    EXPECT_EQ("1", record["argv3"]);
    EXPECT_EQ("700", record["foldermode"]);
    // The extracted driver copy must carry permission bits 700, like its private folder.
    EXPECT_EQ("700", record["filemode"]);
    EXPECT_EQ("present", record["semaphore"]);

    EXPECT_TRUE(PrivateFoldersLeft().empty());
    EXPECT_FALSE(Exists(copy));
    // The copy is deleted and the folder holding the installer is left with the installer alone.
    EXPECT_EQ(std::vector<std::string>{"setup"}, FolderEntries(m_scratch.Path() + "/downloads"));
    EXPECT_FALSE(SemaphoreExists());
}

// The driver goes between the stub and the package; the package is the
// same bytes with or without it, its offsets moved by what came before.
TEST_F(CarriedDriverTest, TheDriverSitsInFrontOfAnUnchangedPackage)
{
    const std::string with = ReadFile(Pack(FAKE_DRIVER_PATH, "with"));
    const std::string without = ReadFile(Pack("", "without"));
    const std::string stub = ReadFile(STUB_PATH);
    const std::string driver = ReadFile(FAKE_DRIVER_PATH);
    ASSERT_FALSE(driver.empty());
    // The frame after the driver is 48 bytes: an 8-byte marker, an 8-byte length and a 32-byte
    // SHA-256, as the three checks below read them.
    const size_t shift = driver.size() + 48;
    ASSERT_EQ(without.size() + shift, with.size());

    EXPECT_EQ(stub, with.substr(0, stub.size()));
    EXPECT_TRUE(with.compare(stub.size(), driver.size(), driver) == 0);
    const size_t frame = stub.size() + driver.size();
    EXPECT_EQ("TSLYDRV1", with.substr(frame, 8));
    EXPECT_EQ(static_cast<int64_t>(driver.size()), LittleEndian(with, frame + 8, 8));
    EXPECT_EQ(Sha256(driver), with.substr(frame + 16, 32));

    EXPECT_EQ(stub.size(), PackageStart(without));
    EXPECT_EQ(stub.size() + shift, PackageStart(with));
    // Everything from the package start up to the 16-byte trailer must be byte-for-byte the same
    // in both files.
    EXPECT_EQ(without.substr(stub.size(), without.size() - stub.size() - 16),
              with.substr(stub.size() + shift, without.size() - stub.size() - 16));
    for (size_t field = 0; field < 4; ++field) {
        size_t at = without.size() - 16 + 4 * field;
        // Each of the four trailer fields must be larger by exactly the shift in the file that
        // carries a driver.
        EXPECT_EQ(LittleEndian(without, at, 4) + static_cast<int64_t>(shift),
                  LittleEndian(with, at + shift, 4))
            << field;
    }
}

TEST_F(CarriedDriverTest, ADamagedDriverIsRefused)
{
    const std::string good = ReadFile(Pack(FAKE_DRIVER_PATH, "good"));
    // The driver frame ends where the package starts, so it begins 48 bytes earlier.
    const size_t frame = PackageStart(good) - 48;
    struct Case {
        const char* what;
        size_t at;
        const char* message;
    };
    // Each case corrupts one byte: one in the marker, the lowest byte of the length, a byte 1000
    // bytes into the driver counted back from the frame, and a byte within the 32-byte checksum
    // that starts at frame + 16.
    const Case cases[] = {
        {"the frame's marker", frame + 2, "the driver section before the package is damaged"},
        {"the driver's length", frame + 8, "the length of the driver it carries is wrong"},
        {"a byte of the driver", frame - 1000, "the driver it carries fails its checksum"},
        {"the checksum", frame + 20, "the driver it carries fails its checksum"},
    };
    const std::string setup = m_scratch.Path() + "/setup";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = good;
        // XOR with 0x5A always changes the byte, so each case really damages what it names.
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x5A);
        unlink(setup.c_str());
        std::ofstream(setup, std::ios::binary) << damaged;
        // The old file is unlinked first so a fresh file is written, then made executable so
        // posix_spawn can run it.
        ASSERT_EQ(0, chmod(setup.c_str(), 0755));
        unlink(m_record.c_str());

        CStubRun run(setup, UserVariables("release"), m_stderr);
        ASSERT_GT(run.Pid(), 0);
        EXPECT_EQ(1, run.Wait());
        const std::string errors = ReadFile(m_stderr);
        EXPECT_NE(std::string::npos, errors.find("setup: this installer appears to be corrupt: ")) << errors;
        EXPECT_NE(std::string::npos, errors.find(c.message)) << errors;
        EXPECT_NE(std::string::npos, errors.find("Please obtain a new copy of it.")) << errors;
        // With no record, the fake never started; the damage must be caught before any driver
        // runs.
        EXPECT_FALSE(Exists(m_record)) << "a damaged driver ran";
        EXPECT_TRUE(PrivateFoldersLeft().empty());
        EXPECT_FALSE(SemaphoreExists());
    }
}

TEST_F(CarriedDriverTest, WithoutADisplayItPointsAtTessalyInstall)
{
    const std::string setup = Pack(FAKE_DRIVER_PATH, "downloads");
    auto variables = UserVariables("release");
    variables["DISPLAY"] = "";
    // Empty DISPLAY and WAYLAND_DISPLAY values count as no display, in the same way as unset ones.
    variables["WAYLAND_DISPLAY"] = "";
    CStubRun run(setup, variables, m_stderr);
    ASSERT_GT(run.Pid(), 0);
    EXPECT_EQ(1, run.Wait());
    const std::string errors = ReadFile(m_stderr);
    EXPECT_NE(std::string::npos, errors.find("setup: no graphical display")) << errors;
    EXPECT_NE(std::string::npos,
              errors.find("run:\n  tessaly-install --target local|ftp|sftp [options] " + setup))
        << errors;
    // Nothing was written: no private folder, no log, no semaphore.
    EXPECT_FALSE(Exists(m_record));
    // Nothing at all may be created in TMPDIR when there is no display.
    EXPECT_TRUE(FolderEntries(m_tmp).empty());
    EXPECT_FALSE(SemaphoreExists());

    // A Wayland session is a display too.
    variables["WAYLAND_DISPLAY"] = "wayland-0";
    CStubRun wayland(setup, variables, m_stderr);
    ASSERT_GT(wayland.Pid(), 0);
    // With only WAYLAND_DISPLAY set, the stub must go on and run the carried fake driver.
    EXPECT_EQ(0, wayland.Wait()) << ReadFile(m_stderr);
    EXPECT_TRUE(Exists(m_record));
}

TEST_F(CarriedDriverTest, TessalyDriverOverridesTheCarriedOne)
{
    const std::string other = m_scratch.Path() + "/other-driver";
    // A shell script that exits 7 is packed as the carried driver, so a 7 from the stub shows that
    // the carried driver ran.
    std::ofstream(other) << "#!/bin/sh\nexit 7\n";
    const std::string setup = Pack(other, "downloads");

    CStubRun carried(setup, UserVariables("release"), m_stderr);
    ASSERT_GT(carried.Pid(), 0);
    EXPECT_EQ(7, carried.Wait()) << ReadFile(m_stderr);
    EXPECT_FALSE(Exists(m_record));

    // Named in the environment, the fake runs instead, display or not.
    auto variables = Variables("release");
    variables["DISPLAY"] = "";
    CStubRun named(setup, variables, m_stderr);
    ASSERT_GT(named.Pid(), 0);
    EXPECT_EQ(0, named.Wait()) << ReadFile(m_stderr);
    EXPECT_EQ(setup, ReadRecord(m_record)["argv1"]);
}

TEST_F(CarriedDriverTest, WithoutACarriedDriverTheOneBesideRuns)
{
    const std::string setup = Pack("", "shipped");
    CStubRun alone(setup, UserVariables("release"), m_stderr);
    ASSERT_GT(alone.Pid(), 0);
    EXPECT_EQ(1, alone.Wait());
    // No carried driver and none beside the installer gives exit 1 and a message that the
    // installer carries none.
    EXPECT_NE(std::string::npos, ReadFile(m_stderr).find("this installer carries none"))
        << ReadFile(m_stderr);

    ASSERT_EQ(
        0, system(("cp '" FAKE_DRIVER_PATH "' '" + m_scratch.Path() + "/shipped/tessaly-driver'").c_str()));
    CStubRun beside(setup, UserVariables("release"), m_stderr);
    ASSERT_GT(beside.Pid(), 0);
    EXPECT_EQ(0, beside.Wait()) << ReadFile(m_stderr);
    EXPECT_EQ(setup, ReadRecord(m_record)["argv1"]);
    EXPECT_TRUE(PrivateFoldersLeft().empty());
}

} // namespace
