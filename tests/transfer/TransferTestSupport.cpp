/*
 * Gives the transfer tests a setup that is shared by the whole process, and a set of helpers. A
 * gtest global environment initialises wx and libcurl, points XDG_CONFIG_HOME at a fresh temporary
 * folder, pins the hosting FTP server's certificate there and installs the answering prompt;
 * teardown undoes these steps in reverse order once the worker threads are gone. The account
 * helpers overwrite fields of the one shared account record from environment variables, so the
 * last call wins. CuttingRelay runs an acceptor thread that starts one pump thread per client, and
 * all of them share a stop flag and a cut flag that is set only once.
 */
#include "TransferTestSupport.h"

#include "platform/ProcessThreads.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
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
    // The order matters: the configuration folder must exist and XDG_CONFIG_HOME must name it
    // before TrustHostingFtpServer writes the pin into the current configuration folder.
    void SetUp() override
    {
        wxInitialize();
        CCurlManager::GlobalInit();
        m_config = MakeTempFolder();
        // The last argument 1 replaces any value the process started with.
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        TrustHostingFtpServer();
        SetTrustPrompt(&Prompt());
    }
    // Teardown runs in the reverse order of SetUp: the prompt is cleared before the folder is
    // removed, and libcurl is cleaned up before wx is uninitialised.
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

// This initialiser runs before main, so gtest already knows the environment when it starts; gtest
// owns the object created with new. The pointer is kept only so the call has somewhere to go.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TransferEnvironment);

} // namespace

// The process id keeps separate test processes apart, and the atomic counter keeps threads apart.
// With the prefix "pool" in process 4242, the first call gives "pool-4242-1" and the next gives
// "pool-4242-2".
std::string UniqueName(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    std::ostringstream name;
    name << prefix << "-" << getpid() << "-" << ++counter;
    return name.str();
}

// Overwrites the protocol, host, user, password, port and remote folder of the shared record; any
// other field keeps what an earlier test left. atoi gives 0 for a port variable that is missing or
// not a number.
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

// The port comes from the caller because each fault server reports its own port.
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

// The key is "host:port" with the fault host, the same shape that HostingFtpPeer builds for the
// stack's server.
void AllowPlainFtp(int port)
{
    const HostingEnv& env = HostingEnv::Get();
    RememberFtpServerTls(env["TESSALY_FAULT_FTP_HOST"] + ":" + std::to_string(port),
                         EFtpServerTls::PLAIN_ALLOWED);
}

// Counts the question, keeps the host and returns the preset answer; the reason is ignored.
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

// With an empty pin variable nothing is written and the result is false; otherwise the result is
// whatever the trust store returns.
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

// The host is recorded before the hook runs, so the hook can already see the question it was
// called for.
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

// A function-local static: one prompt for the whole process, built on first use. Tests reset it by
// assigning a new object to it.
TestTrustPrompt& Prompt()
{
    static TestTrustPrompt prompt;
    return prompt;
}

// Makes two passes over the server log. The first collects the "[pid N" tags of lines that contain
// the marker. The second returns every line that carries one of those tags, so lines of a session
// from before the marker appeared are kept. Lines without a tag are dropped.
std::vector<std::string> ServerLines(const std::string& marker)
{
    std::ifstream in(HostingEnv::Get()["TESSALY_FTP_LOG"]);
    std::vector<std::string> all;
    std::set<std::string> sessions;
    std::string line;
    while (std::getline(in, line)) {
        all.push_back(line);
        const size_t start = line.find("[pid ");
        // The tag is cut just before the closing bracket, so "[pid 17] x" gives "[pid 17". A line
        // that has the marker but no tag adds no session.
        if (line.find(marker) != std::string::npos && start != std::string::npos)
            sessions.insert(line.substr(start, line.find(']', start) - start));
    }
    std::vector<std::string> mine;
    for (const std::string& l : all) {
        const size_t start = l.find("[pid ");
        if (start != std::string::npos && sessions.count(l.substr(start, l.find(']', start) - start)))
            mine.push_back(l);
    }
    return mine;
}

// The address is zeroed, so its port is 0 and the kernel picks a free port, which getsockname then
// reads back. Any failure returns with m_port still 0 and no acceptor thread; callers check this
// through Port().
CuttingRelay::CuttingRelay(const std::string& host, int port, size_t cutAfter)
    : m_host(host), m_toPort(port), m_cutAfter(cutAfter)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

// The stop flag is set first, so every loop leaves at its next 100 ms poll. The acceptor is joined
// before the listener is closed, so Accept never polls a closed descriptor. Once it is joined no
// new pump can be added, and the remaining pumps are joined under the lock.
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

// Polls with a 100 ms timeout, so m_stop is checked at least that often. Timeouts, poll errors and
// failed accepts simply loop.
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
        // Each client gets its own pump thread. The thread is stored under the lock so that the
        // destructor can join every one.
        m_pumps.emplace_back([this, client] { Pass(client); });
    }
}

// Opens a new connection to the target for each client. If that fails, the client is closed at
// once, and so is the server socket if it was created.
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
    // Only bytes from the client count toward the cut; replies from the server never trigger it.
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
            // compare_exchange_strong lets exactly one pump, across all connections, make the cut.
            // With cutAfter 49152, the first connection whose client has sent more than 49152
            // bytes breaks out and closes both ends. Later connections find m_cut already true and
            // pass whole. The chunk that crossed the limit has already been forwarded to the
            // server.
            if (fromClient > m_cutAfter && m_cut.compare_exchange_strong(expected, true))
                break;
        }
        if (ends[1].revents) {
            const ssize_t got = read(server, buffer, sizeof(buffer));
            if (got <= 0 || write(client, buffer, static_cast<size_t>(got)) != got)
                break;
        }
    }
    // Reached on the cut, on either end closing or failing, or on stop.
    close(client);
    close(server);
}

} // namespace transfer_test
