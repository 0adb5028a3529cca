#pragma once
// What the transfer tests share: wx and libcurl set up once per process, a
// private configuration folder (known hosts, trusted certificates), accounts
// of the hosting stack, a trust prompt answered in code and a relay that cuts
// a connection.
#include "support/FaultServer.h"
#include "support/Files.h"
#include "support/HostingEnv.h"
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

// The shared helpers (tests/support), named here for the transfer and engine
// tests that use this namespace.
using tessaly_test::FaultServer;
using tessaly_test::HostingEnv;
using tessaly_test::ListTree;
using tessaly_test::MakeTempFolder;
using tessaly_test::ModeOf;
using tessaly_test::ReadFile;
using tessaly_test::RemoveTree;
using tessaly_test::WriteFile;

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

// vsftpd's log lines of the stack's FTP sessions in which marker appeared.
std::vector<std::string> ServerLines(const std::string& marker);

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

} // namespace transfer_test
