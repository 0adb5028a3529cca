/*
 * Starts the Python fault FTP server as a child process in its own temporary folder, waits for it
 * to publish its port, and lets tests steer it through a control file and read its command log.
 * The constructor forks and execs the script, then polls the port file. Control swaps the control
 * file in one step. Log and CountCommands parse the log the server writes. The destructor stops
 * the child and deletes the folder.
 */
#include "support/FaultServer.h"

#include "support/Files.h"
#include "support/HostingEnv.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tessaly_test
{

FaultServer::FaultServer(const std::vector<std::string>& arguments)
{
    const HostingEnv& env = HostingEnv::Get();
    m_folder = MakeTempFolder();
    // Without a folder the object keeps pid and port 0, so Running() answers false and the
    // destructor removes nothing.
    if (m_folder.empty()) {
        return;
    }
    m_root = m_folder + "/root";
    m_log = m_folder + "/ftpd.log";
    m_control = m_folder + "/control.json";
    mkdir(m_root.c_str(), 0755);
    // The server starts with an empty JSON object as its control file.
    WriteFile(m_control, "{}");
    const std::string portFile = m_folder + "/port";
    std::string script = env["TESSALY_FAULT_FTPD"];
    if (script.empty()) {
        script = std::string(TESSALY_SOURCE_DIR) + "/tests/hosting/fault_ftpd.py";
    }
    // Port 0 lets the server pick a free port, which it writes to portFile for the polling loop
    // below.
    std::vector<std::string> args = {"/usr/bin/python3", script,   "--root", m_root, "--port",    "0",
                                     "--port-file",      portFile, "--log",  m_log,  "--control", m_control};
    // The stack's fault address and login; without the stack, the script's
    // defaults, which are the same.
    const std::pair<const char*, const char*> login[] = {
        {"--host", "TESSALY_FAULT_FTP_HOST"},
        {"--user", "TESSALY_FAULT_FTP_USER"},
        {"--password", "TESSALY_FAULT_FTP_PASS"},
    };
    for (const auto& option : login) {
        const std::string value = env[option.second];
        if (!value.empty()) {
            args.push_back(option.first);
            args.push_back(value);
        }
    }
    // The caller's arguments come last, after the login options.
    args.insert(args.end(), arguments.begin(), arguments.end());
    const std::string output = m_folder + "/ftpd.out";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout and stderr both go to ftpd.out; stderr opens in append mode so it
        // does not truncate what stdout writes.
        freopen(output.c_str(), "w", stdout);
        freopen(output.c_str(), "a", stderr);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        argv.push_back(nullptr);
        // argv points into the child's copy of args, which stays alive through execv.
        execv(argv[0], argv.data());
        // This line runs only when execv fails; _exit ends the child without running the parent's
        // destructors or flushing its stdio buffers.
        _exit(127);
    }
    m_pid = pid;
    // Polls for up to 200 × 50 ms = 10 s. atoi of a missing or empty file gives 0, so the loop
    // keeps waiting until the server writes a positive port.
    for (int i = 0; i < 200 && m_port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_port = atoi(ReadFile(portFile).c_str());
    }
}

FaultServer::~FaultServer()
{
    if (m_pid > 0) {
        // SIGTERM comes first, then waitpid, so the child is reaped before its folder is removed.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    RemoveTree(m_folder);
}

void FaultServer::Control(const std::string& json)
{
    // Writing to a side file and renaming it over the control file means the server reads either
    // the old or the new content, never a partial write.
    const std::string temp = m_control + ".tmp";
    WriteFile(temp, json);
    rename(temp.c_str(), m_control.c_str());
    // The server notices a new modification time; make sure it differs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string FaultServer::LogText() const
{
    return ReadFile(m_log);
}

std::vector<std::string> FaultServer::Log() const
{
    std::vector<std::string> lines;
    std::istringstream in(LogText());
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

int FaultServer::CountCommands(const std::string& verb) const
{
    int count = 0;
    for (const std::string& line : Log()) {
        const size_t mark = line.find(" > ");
        if (mark == std::string::npos) {
            continue;
        }
        const std::string command = line.substr(mark + 3);
        // A verb counts only as a whole word. With verb "MKD", the line "1 > MKD dir" gives
        // command "MKD dir", whose byte 3 is a space, so it counts; "MKDIR x" would not.
        if (command.compare(0, verb.size(), verb) == 0 &&
            (command.size() == verb.size() || command[verb.size()] == ' ')) {
            ++count;
        }
    }
    return count;
}

} // namespace tessaly_test
