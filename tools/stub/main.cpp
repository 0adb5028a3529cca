// tessaly-stub: starts the driver on the package carried at the end of this
// program's own file, then waits until the driver signals that it has read
// what it needs (the named semaphore) or ends. The driver is the one this
// file carries in front of the package (see DriverFrame.h), written into a
// private folder for the run.
#include "DriverLauncher.h"
#include "PrivateFolder.h"
#include "platform/NamedSemaphore.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace
{

const char kSemaphoreName[] = "package_tessaly_semaphore";
// What a parent sees of the driver's status 588 in 8 bits.
const int kDriverMismatchStatus = 588 & 0xFF;
const int kDefaultTimeoutSeconds = 120;
const int kPollMs = 100;

volatile sig_atomic_t g_child = 0;

void ForwardSignal(int signalNumber)
{
    // Before the driver exists there is nobody to forward to; kill(0, ...)
    // would hit the whole process group instead.
    pid_t child = g_child;
    if (child > 0)
        kill(child, signalNumber);
}

void InstallSignalForwarding()
{
    struct sigaction action = {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int TimeoutSeconds()
{
    const char* text = getenv("TESSALY_STUB_TIMEOUT");
    if (!text || !text[0])
        return kDefaultTimeoutSeconds;
    char* end = nullptr;
    long seconds = strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0 || seconds > 24 * 3600)
        return kDefaultTimeoutSeconds;
    return static_cast<int>(seconds);
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

int WaitForEnd(pid_t pid)
{
    int status = 0;
    for (;;) {
        pid_t rc = waitpid(pid, &status, 0);
        if (rc == pid)
            return status;
        if (rc < 0 && errno != EINTR)
            return status;
    }
}

// Messages carry the name the user knows: the installation executable's.
std::string g_name = "tessaly-stub";

int Fail(const std::string& message)
{
    fprintf(stderr, "%s: %s\n", g_name.c_str(), message.c_str());
    return 1;
}

bool IsSet(const char* name)
{
    const char* value = getenv(name);
    return value && value[0];
}

// The driver is a desktop program. Without a desktop it could only fail on
// its own, after the private folder and the copy were made; tessaly-install
// installs from this same file without a window.
int NoDisplay(const std::string& stubPath)
{
    fprintf(stderr,
            "%s: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the installation "
            "wizard cannot open.\n"
            "To install without a window, run:\n"
            "  tessaly-install --target local|ftp|sftp [options] %s\n"
            "(tessaly-install --help lists the options.)\n",
            g_name.c_str(), stubPath.c_str());
    return 1;
}

} // namespace

int main()
{
    std::string stubPath = OwnExecutablePath();
    if (stubPath.empty())
        return Fail("cannot find the path of this program");
    g_name = stubPath.substr(stubPath.rfind('/') + 1);

    // A driver given for development or tests may need no display.
    if (DriverFromEnvironment().empty() && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        return NoDisplay(stubPath);

    CNamedSemaphore semaphore(kSemaphoreName);
    if (!semaphore.IsOk())
        return Fail(std::string("cannot create the semaphore ") + kSemaphoreName);

    std::string error;
    CDriverLauncher launcher;
    if (!launcher.FindDriver(stubPath, error))
        return Fail(error);

    CPrivateFolder folder;
    if (!folder.Create(error))
        return Fail(error);

    InstallSignalForwarding();
    if (!launcher.Start(folder.GetPath(), stubPath, error)) {
        folder.Remove();
        return Fail(error);
    }
    pid_t pid = launcher.GetPid();
    g_child = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds());
    bool released = false;
    bool ended = false;
    int status = 0;
    while (!released && !ended) {
        if (semaphore.Wait(kPollMs)) {
            released = true;
            break;
        }
        pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == pid) {
            ended = true;
            // The driver may have released just before it ended.
            released = semaphore.Wait(0);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            fprintf(stderr,
                    "%s: the driver did not answer within %d seconds; it keeps running "
                    "(process %d, folder %s)\n",
                    g_name.c_str(), TimeoutSeconds(), static_cast<int>(pid), folder.GetPath().c_str());
            return 1;
        }
    }

    if (!ended)
        status = WaitForEnd(pid);
    g_child = 0;
    if (!folder.Remove())
        fprintf(stderr, "%s: could not remove %s\n", g_name.c_str(), folder.GetPath().c_str());

    int code = ExitCodeOf(status);
    // The driver releases the semaphore right before it ends with the
    // mismatch status, so the status counts whichever came first.
    if (code == kDriverMismatchStatus) {
        fprintf(stderr, "Error: The program was forced to close due to a Driver mismatch\n");
        return kDriverMismatchStatus;
    }
    if (released)
        return 0;
    return code;
}
