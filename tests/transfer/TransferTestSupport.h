#pragma once
// What the transfer tests share: wx and libcurl set up once per process, a
// private configuration folder (known hosts, trusted certificates), the
// hosting stack's variables, a private fault FTP server and tree helpers.
#include "transfer/TrustStore.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace transfer_test
{

// Variables of the running hosting stack (tests/hosting/hostingctl env).
class HostingEnv
{
  public:
    static const HostingEnv& Get();
    bool Loaded() const { return m_loaded; }
    std::string operator[](const std::string& name) const;

  private:
    HostingEnv();
    bool m_loaded = false;
    std::map<std::string, std::string> m_vars;
};

#define REQUIRE_HOSTING()                                                                                    \
    do {                                                                                                     \
        if (!transfer_test::HostingEnv::Get().Loaded())                                                      \
            GTEST_SKIP() << "the hosting stack is not running (no /tmp/tessaly-hosting.env): start it with " \
                            "tests/hosting/hostingctl start";                                                \
    } while (0)

// A name no other test process uses.
std::string UniqueName(const std::string& prefix);

// Points the process's account record at the stack's FTP or SFTP login with
// the given remote folder.
void UseFtpAccount(const std::string& remoteFolder);
void UseSftpAccount(const std::string& remoteFolder);
void UseFaultAccount(int port, const std::string& remoteFolder);
// Records the fault server's plain login as allowed before: the first login
// to a server without TLS takes a connection more (the refused AUTH), which
// a server that allows one connection at a time would refuse.
void AllowPlainFtp(int port);

// A prompt that answers from fields and counts the questions.
class TestTrustPrompt : public CTrustPrompt
{
  public:
    bool AskTrustCertificate(const wxString& host, const wxString& reason) override;
    bool AskTrustHostKey(const wxString& host, const wxString& keyType, const wxString& fingerprint) override;
    bool AskTrustFtpCertificate(const wxString& host, const wxString& reason) override;
    bool AskPlainFtpLogin(const wxString& host) override;
    void TellPlainFtpLogin(const wxString& host) override;
    // Accepts the changed key whose fingerprint is acceptChangedKey.
    bool AcceptChangedHostKey(const wxString& host, const wxString& keyType, const wxString& fingerprint,
                              const wxString& refusal) override
    {
        ++changedKeyReports;
        lastHost = host;
        lastFingerprint = fingerprint;
        lastRefusal = refusal;
        return !acceptChangedKey.empty() && fingerprint == acceptChangedKey;
    }

    wxString acceptChangedKey;
    int changedKeyReports = 0;
    wxString lastRefusal;
    bool trustCertificates = false;
    bool trustHostKeys = true;
    int certificateQuestions = 0;
    int ftpCertificateQuestions = 0;
    int hostKeyQuestions = 0;
    // Plain FTP servers are let in, as tests of other things need them.
    bool allowPlainFtp = true;
    // Called when the plain login is asked about, before it is answered.
    std::function<void()> whenAskedPlain;
    std::vector<wxString> plainLoginQuestions;
    std::vector<wxString> plainLoginNotices;
    wxString lastHost;
    wxString lastFingerprint;
};

// The process's prompt while a test runs (trusts host keys and plain FTP
// servers, not certificates).
TestTrustPrompt& Prompt();

// "host:port" of the stack's vsftpd, and its certificate recorded as trusted
// in the current configuration folder (as a user who accepted it once);
// false when the stack gives no pin.
std::string HostingFtpPeer();
bool TrustHostingFtpServer();

// A private instance of tests/hosting/fault_ftpd.py on a free port of the
// fault address, with its own root, log and control file; stopped when the
// object goes.
class FaultServer
{
  public:
    explicit FaultServer(const std::vector<std::string>& arguments = {});
    ~FaultServer();
    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    const std::string& Root() const { return m_root; }
    // Rewrites the control file; the server reads it before the next command.
    void Control(const std::string& json);
    // Lines of the command log.
    std::vector<std::string> Log() const;
    // Commands of that verb the server received ("STOR", "MKD"...).
    int CountCommands(const std::string& verb) const;

  private:
    std::string m_folder;
    std::string m_root;
    std::string m_log;
    std::string m_control;
    int m_port = 0;
    int m_pid = 0;
};

// A TCP relay on a free loopback port in front of host:port that cuts one
// connection: the first whose client has sent more than cutAfter bytes is
// closed on both sides there. The connections before and after pass whole.
class CuttingRelay
{
  public:
    CuttingRelay(const std::string& host, int port, size_t cutAfter);
    ~CuttingRelay();
    int Port() const { return m_port; }
    bool Cut() const { return m_cut; }

  private:
    void Accept();
    void Pass(int client);

    std::string m_host;
    int m_toPort;
    size_t m_cutAfter;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<std::thread> m_pumps;
};

// Relative paths below root ("a/", "a/b.txt"), with file sizes.
std::map<std::string, long long> ListTree(const std::string& root);
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFileForTest(const std::string& path, const std::string& bytes);
// Permission bits of a path, -1 when it does not exist.
int ModeOf(const std::string& path);
std::string MakeTempFolder();
void RemoveTree(const std::string& path);

} // namespace transfer_test
