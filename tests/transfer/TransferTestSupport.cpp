#include "TransferTestSupport.h"

#include "platform/ProcessThreads.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>

namespace transfer_test
{

namespace
{

// wx and libcurl for the whole process, and a configuration folder of its
// own so that no test sees another's known hosts or trusted certificates.
class TransferEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        wxInitialize();
        CCurlManager::GlobalInit();
        m_config = MakeTempFolder();
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        TrustHostingFtpServer();
        SetTrustPrompt(&Prompt());
    }
    void TearDown() override
    {
        // Workers announce their end a moment before their thread is gone.
        WaitUntilOnlyThread(std::chrono::seconds(10));
        SetTrustPrompt(nullptr);
        RemoveTree(m_config);
        CCurlManager::GlobalCleanup();
        wxUninitialize();
    }

  private:
    std::string m_config;
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TransferEnvironment);

std::string Trim(const std::string& text)
{
    size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void ListInto(const std::string& root, const std::string& relative, std::map<std::string, long long>& out)
{
    DIR* dir = opendir((root + "/" + relative).c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = relative + name;
        struct stat info;
        if (lstat((root + "/" + path).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            out[path + "/"] = 0;
            ListInto(root, path + "/", out);
        } else {
            out[path] = info.st_size;
        }
    }
}

} // namespace

HostingEnv::HostingEnv()
{
    const char* custom = getenv("TESSALY_HOSTING_ENV");
    std::ifstream in(custom && *custom ? custom : "/tmp/tessaly-hosting.env");
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || line[0] == '#')
            continue;
        m_vars[line.substr(0, equals)] = Trim(line.substr(equals + 1));
    }
    struct stat info;
    m_loaded = !m_vars["TESSALY_FTP_HOST"].empty() && stat(m_vars["TESSALY_WEB_ROOT"].c_str(), &info) == 0;
}

const HostingEnv& HostingEnv::Get()
{
    static HostingEnv env;
    return env;
}

std::string HostingEnv::operator[](const std::string& name) const
{
    auto found = m_vars.find(name);
    return found == m_vars.end() ? std::string() : found->second;
}

std::string UniqueName(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    std::ostringstream name;
    name << prefix << "-" << getpid() << "-" << ++counter;
    return name.str();
}

void UseFtpAccount(const std::string& remoteFolder)
{
    const HostingEnv& env = HostingEnv::Get();
    CAccountRecord& account = GetAccountRecord();
    account.protocol = PROTOCOL_FTP;
    account.host = wxString::FromUTF8(env["TESSALY_FTP_HOST"]);
    account.userName = wxString::FromUTF8(env["TESSALY_FTP_USER"]);
    account.password = wxString::FromUTF8(env["TESSALY_FTP_PASS"]);
    account.port = atoi(env["TESSALY_FTP_PORT"].c_str());
    account.remoteFolder = wxString::FromUTF8(remoteFolder);
}

void UseSftpAccount(const std::string& remoteFolder)
{
    const HostingEnv& env = HostingEnv::Get();
    CAccountRecord& account = GetAccountRecord();
    account.protocol = PROTOCOL_SFTP;
    account.host = wxString::FromUTF8(env["TESSALY_SFTP_HOST"]);
    account.userName = wxString::FromUTF8(env["TESSALY_SFTP_USER"]);
    account.password = wxString::FromUTF8(env["TESSALY_SFTP_PASS"]);
    account.port = atoi(env["TESSALY_SFTP_PORT"].c_str());
    account.remoteFolder = wxString::FromUTF8(remoteFolder);
}

void UseFaultAccount(int port, const std::string& remoteFolder)
{
    const HostingEnv& env = HostingEnv::Get();
    CAccountRecord& account = GetAccountRecord();
    account.protocol = PROTOCOL_FTP;
    account.host = wxString::FromUTF8(env["TESSALY_FAULT_FTP_HOST"]);
    account.userName = wxString::FromUTF8(env["TESSALY_FAULT_FTP_USER"]);
    account.password = wxString::FromUTF8(env["TESSALY_FAULT_FTP_PASS"]);
    account.port = port;
    account.remoteFolder = wxString::FromUTF8(remoteFolder);
}

void AllowPlainFtp(int port)
{
    const HostingEnv& env = HostingEnv::Get();
    RememberFtpServerTls(env["TESSALY_FAULT_FTP_HOST"] + ":" + std::to_string(port), EFtpServerTls::PLAIN_ALLOWED);
}

bool TestTrustPrompt::AskTrustCertificate(const wxString& host, const wxString& reason)
{
    ++certificateQuestions;
    lastHost = host;
    return trustCertificates;
}

bool TestTrustPrompt::AskTrustHostKey(const wxString& host, const wxString&, const wxString& fingerprint)
{
    ++hostKeyQuestions;
    lastHost = host;
    lastFingerprint = fingerprint;
    return trustHostKeys;
}

std::string HostingFtpPeer()
{
    const HostingEnv& env = HostingEnv::Get();
    return env["TESSALY_FTP_HOST"] + ":" + env["TESSALY_FTP_PORT"];
}

bool TrustHostingFtpServer()
{
    const std::string pin = HostingEnv::Get()["TESSALY_FTP_TLS_PIN"];
    if (pin.empty())
        return false;
    return RememberTrustedCertificate(HostingFtpPeer(), pin);
}

bool TestTrustPrompt::AskTrustFtpCertificate(const wxString& host, const wxString& reason)
{
    ++ftpCertificateQuestions;
    lastHost = host;
    return trustCertificates;
}

bool TestTrustPrompt::AskPlainFtpLogin(const wxString& host)
{
    plainLoginQuestions.push_back(host);
    if (whenAskedPlain)
        whenAskedPlain();
    return allowPlainFtp;
}

void TestTrustPrompt::TellPlainFtpLogin(const wxString& host)
{
    plainLoginNotices.push_back(host);
}

TestTrustPrompt& Prompt()
{
    static TestTrustPrompt prompt;
    return prompt;
}

FaultServer::FaultServer(const std::vector<std::string>& arguments)
{
    const HostingEnv& env = HostingEnv::Get();
    m_folder = MakeTempFolder();
    m_root = m_folder + "/root";
    m_log = m_folder + "/ftpd.log";
    m_control = m_folder + "/control.json";
    mkdir(m_root.c_str(), 0755);
    WriteWholeFileForTest(m_control, "{}");
    const std::string portFile = m_folder + "/port";
    std::string script = env["TESSALY_FAULT_FTPD"];
    if (script.empty())
        script = std::string(TESSALY_SOURCE_DIR) + "/tests/hosting/fault_ftpd.py";
    std::vector<std::string> args = {"/usr/bin/python3",
                                     script,
                                     "--root",
                                     m_root,
                                     "--host",
                                     env["TESSALY_FAULT_FTP_HOST"],
                                     "--port",
                                     "0",
                                     "--port-file",
                                     portFile,
                                     "--user",
                                     env["TESSALY_FAULT_FTP_USER"],
                                     "--password",
                                     env["TESSALY_FAULT_FTP_PASS"],
                                     "--log",
                                     m_log,
                                     "--control",
                                     m_control};
    args.insert(args.end(), arguments.begin(), arguments.end());
    pid_t pid = fork();
    if (pid == 0) {
        freopen((m_folder + "/ftpd.out").c_str(), "w", stdout);
        freopen((m_folder + "/ftpd.out").c_str(), "a", stderr);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    m_pid = pid;
    for (int i = 0; i < 100 && m_port == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_port = atoi(ReadWholeFile(portFile).c_str());
    }
}

FaultServer::~FaultServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    RemoveTree(m_folder);
}

void FaultServer::Control(const std::string& json)
{
    const std::string temp = m_control + ".tmp";
    WriteWholeFileForTest(temp, json);
    rename(temp.c_str(), m_control.c_str());
    // The server notices a new modification time; make sure it differs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<std::string> FaultServer::Log() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int FaultServer::CountCommands(const std::string& verb) const
{
    int count = 0;
    for (const std::string& line : Log()) {
        const size_t mark = line.find(" > ");
        if (mark == std::string::npos)
            continue;
        const std::string command = line.substr(mark + 3);
        if (command.compare(0, verb.size(), verb) == 0 &&
            (command.size() == verb.size() || command[verb.size()] == ' '))
            ++count;
    }
    return count;
}

std::map<std::string, long long> ListTree(const std::string& root)
{
    std::map<std::string, long long> tree;
    ListInto(root, "", tree);
    return tree;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteWholeFileForTest(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

int ModeOf(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return info.st_mode & 07777;
}

std::string MakeTempFolder()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-transfer-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    if (!made)
        return std::string();
    chmod(made, 0755);
    return made;
}

void RemoveTree(const std::string& path)
{
    if (path.empty() || path == "/")
        return;
    std::map<std::string, long long> tree = ListTree(path);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const std::string full = path + "/" + it->first;
        if (!it->first.empty() && it->first.back() == '/')
            rmdir(full.c_str());
        else
            unlink(full.c_str());
    }
    rmdir(path.c_str());
}

CuttingRelay::CuttingRelay(const std::string& host, int port, size_t cutAfter)
    : m_host(host), m_toPort(port), m_cutAfter(cutAfter)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

CuttingRelay::~CuttingRelay()
{
    m_stop = true;
    if (m_listener >= 0)
        shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    if (m_listener >= 0)
        close(m_listener);
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::thread& pump : m_pumps)
        pump.join();
}

void CuttingRelay::Accept()
{
    while (!m_stop) {
        pollfd wait = {m_listener, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_lock);
        m_pumps.emplace_back([this, client] { Pass(client); });
    }
}

void CuttingRelay::Pass(int client)
{
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_toPort));
    inet_pton(AF_INET, m_host.c_str(), &address.sin_addr);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(client);
        if (server >= 0)
            close(server);
        return;
    }
    size_t fromClient = 0;
    char buffer[16384];
    while (!m_stop) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(ends, 2, 100) <= 0)
            continue;
        if (ends[0].revents) {
            const ssize_t got = read(client, buffer, sizeof(buffer));
            if (got <= 0 || write(server, buffer, static_cast<size_t>(got)) != got)
                break;
            fromClient += static_cast<size_t>(got);
            bool expected = false;
            if (fromClient > m_cutAfter && m_cut.compare_exchange_strong(expected, true))
                break;
        }
        if (ends[1].revents) {
            const ssize_t got = read(server, buffer, sizeof(buffer));
            if (got <= 0 || write(client, buffer, static_cast<size_t>(got)) != got)
                break;
        }
    }
    close(client);
    close(server);
}

} // namespace transfer_test
