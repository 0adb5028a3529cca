/*
 * Asks the user directly on the controlling terminal: each call opens /dev/tty itself, reads byte
 * by byte and closes it again, so standard input and output stay untouched. The password read
 * turns echo off for its one line and restores it afterwards, also when SIGINT or SIGTERM arrives
 * meanwhile, through a handler that puts back the saved settings and then re-raises the signal
 * with its default action.
 */
#include "TerminalInput.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// One line from the terminal, without its line break; false at its end.
bool ReadLine(int fd, std::string& line)
{
    // One byte per read, so nothing past the line end is taken from the terminal; '\r' is dropped,
    // and end of input or an error returns false even after part of a line.
    line.clear();
    char c = 0;
    for (;;) {
        ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            return false;
        if (c == '\n')
            return true;
        if (c != '\r')
            line += c;
    }
}

// Ctrl-C at the password prompt ends the program as it would anywhere else,
// but not before the terminal echoes again.
int g_echoFd = -1;
// Globals because a signal handler receives only the signal number.
struct termios g_echoing;

void RestoreEchoAndDie(int signalNumber)
{
    if (g_echoFd >= 0)
        tcsetattr(g_echoFd, TCSAFLUSH, &g_echoing);
    // With the default action back, raise ends the process by the same signal as it would have
    // without the handler.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void Write(int fd, const std::string& text)
{
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
}

} // namespace

bool HaveTerminal()
{
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool ReadSecretFromTerminal(const std::string& prompt, std::string& secret)
{
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct termios saved;
    // When the descriptor yields no terminal attributes, the line is read with echo as it is and
    // no handlers are installed.
    bool restore = tcgetattr(fd, &saved) == 0;
    struct sigaction previousInterrupt;
    struct sigaction previousTerminate;
    if (restore) {
        g_echoing = saved;
        g_echoFd = fd;
        struct sigaction action = {};
        action.sa_handler = RestoreEchoAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInterrupt);
        sigaction(SIGTERM, &action, &previousTerminate);
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the newline of Enter, so the next output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also drops input typed before the prompt, so it cannot become part of the
        // password.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Only once nothing typed shows.
    Write(fd, prompt);
    bool ok = ReadLine(fd, secret);
    if (restore) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        sigaction(SIGINT, &previousInterrupt, nullptr);
        sigaction(SIGTERM, &previousTerminate, nullptr);
        g_echoFd = -1;
    }
    close(fd);
    return ok;
}

bool AskTerminalYesNo(const std::string& prompt, bool& yes)
{
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string line;
    bool ok = false;
    // Up to three prompts; an answer such as "maybe" or "YES" asks again, and after three of them
    // false is returned with yes untouched.
    for (int tries = 0; tries < 3; ++tries) {
        Write(fd, prompt + " [y/n] ");
        if (!ReadLine(fd, line))
            break;
        if (line == "y" || line == "Y" || line == "yes") {
            yes = true;
            ok = true;
            break;
        }
        if (line == "n" || line == "N" || line == "no") {
            yes = false;
            ok = true;
            break;
        }
    }
    close(fd);
    return ok;
}
