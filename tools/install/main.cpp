// tessaly-install: installs the application of an installation executable
// without a window, for scripts and CI. See kInstallUsage.
#include "InstallOptions.h"
#include "TerminalInput.h"
#include "UnattendedInstaller.h"
#include "platform/Encoding.h"
#include "platform/ProcessThreads.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <wx/init.h>

namespace
{

const char kVersion[] = "tessaly-install 4.1.0\n";
const char kPasswordVariable[] = "TESSALY_PASSWORD";
const char kWebPasswordVariable[] = "TESSALY_WEB_PASSWORD";

// Removes a variable that may hold a secret from the environment. Its value
// is overwritten where it lies first: unsetenv only drops the pointer to it,
// and the environment the process started with stays readable in
// /proc/PID/environ. Only while no other thread runs.
void RemoveSecretVariable(const char* variable)
{
    char* value = getenv(variable);
    if (value)
        memset(value, 0, strlen(value));
    unsetenv(variable);
}

// A secret from the environment (then removed from it, so that no program
// started later inherits it and no one reads it there) or from the terminal.
bool ReadSecret(const char* variable, const std::string& prompt, std::string& secret)
{
    const char* value = getenv(variable);
    if (value) {
        secret = value;
        RemoveSecretVariable(variable);
        return true;
    }
    return ReadSecretFromTerminal(prompt, secret);
}

// A secret from a descriptor the caller opened for it (a pipe, never the
// command line or the environment): up to the first line end; the
// descriptor is closed so that no program started later inherits it.
bool ReadSecretFromDescriptor(int fd, std::string& secret)
{
    secret.clear();
    char c = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0 || c == '\n')
            break;
        if (secret.size() >= 4096) {
            ok = false;
            break;
        }
        secret += c;
    }
    if (!secret.empty() && secret.back() == '\r')
        secret.pop_back();
    close(fd);
    return ok && !secret.empty();
}

// Ctrl-C and SIGTERM are taken by one thread of their own, so that no
// worker thread is interrupted in a system call; the installer is told and
// rolls back on its main thread.
void WatchSignals(CUnattendedInstaller* installer, sigset_t signals)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        if (signal == SIGUSR2)
            return;
        installer->Interrupt();
    }
}

} // namespace

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    CInstallOptions options;
    std::string error;
    if (!ParseInstallOptions(args, options, error)) {
        fprintf(stderr, "tessaly-install: %s\n\n%s", error.c_str(), kInstallUsage);
        return EXIT_USAGE;
    }
    if (options.showHelp) {
        fputs(kInstallUsage, stdout);
        return EXIT_INSTALLED;
    }
    if (options.showVersion) {
        fputs(kVersion, stdout);
        return EXIT_INSTALLED;
    }
    if (!CheckInstallOptions(options, error)) {
        fprintf(stderr, "tessaly-install: %s\n", error.c_str());
        return EXIT_USAGE;
    }

    std::string password;
    if (options.passwordFd >= 0) {
        // Whatever the target, the descriptor must not stay open.
        if (!ReadSecretFromDescriptor(options.passwordFd, password) && options.target != ETarget::LOCAL) {
            fprintf(stderr, "tessaly-install: no password on file descriptor %d\n", options.passwordFd);
            return EXIT_USAGE;
        }
        RemoveSecretVariable(kPasswordVariable);
    } else if (options.target != ETarget::LOCAL &&
               !ReadSecret(kPasswordVariable, "Password for " + options.user + "@" + options.host + ": ",
                           password)) {
        fprintf(stderr, "tessaly-install: no password: set %s or run on a terminal\n", kPasswordVariable);
        return EXIT_USAGE;
    }
    std::string webPassword;
    if (!options.webUser.empty() &&
        !ReadSecret(kWebPasswordVariable, "Web server password for " + options.webUser + ": ", webPassword)) {
        fprintf(stderr, "tessaly-install: no web server password: set %s or run on a terminal\n",
                kWebPasswordVariable);
        return EXIT_USAGE;
    }

    // Read or not, no secret stays in the environment that the post-install
    // page's browser or any other program started later would inherit.
    RemoveSecretVariable(kPasswordVariable);
    RemoveSecretVariable(kWebPasswordVariable);

    // Before any thread starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    wxInitializer wx;
    if (!wx.IsOk()) {
        fprintf(stderr, "tessaly-install: cannot initialise wxWidgets\n");
        return EXIT_FAILED;
    }

    int status = EXIT_FAILED;
    {
        CUnattendedInstaller installer(options, FromAnsi(password), FromAnsi(webPassword));
        password.assign(password.size(), '\0');
        webPassword.assign(webPassword.size(), '\0');
        std::thread watcher(WatchSignals, &installer, signals);
        status = installer.Run();
        pthread_kill(watcher.native_handle(), SIGUSR2);
        watcher.join();
    }
    // The last worker has reported its end but may still be leaving its
    // thread; ending the process under it could crash the exit.
    WaitUntilOnlyThread(std::chrono::seconds(10));
    return status;
}
