#pragma once
// Small files over SFTP without waiting on every answer. libcurl sends a file
// as open, write and close, each waiting for the server's reply, so a server
// far away costs three round trips per file. This connection of our own
// speaks the SFTP protocol on its channel directly: the opens of a whole run
// of files go out together, each file's writes follow its handle, its close
// follows its writes, and a run costs about three round trips however many
// files it holds.
//
// It only ever sends what the caller would have sent through the transfer
// session, and it never asks the user anything: it connects only to a server
// whose host key is trusted already and logs in with the account's password.
// Whatever it cannot do (another login method, a refused file, a broken
// connection, a server that breaks the protocol's rules) is left to the
// transfer session, which reports it.
#include "transfer/SftpExchange.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <wx/string.h>

class CSftpPipeline
{
  public:
    // Called while waiting on the server; false stops at once. It may block
    // (a paused installation).
    using KeepGoing = std::function<bool()>;

    CSftpPipeline() = default;
    ~CSftpPipeline();
    CSftpPipeline(const CSftpPipeline&) = delete;
    CSftpPipeline& operator=(const CSftpPipeline&) = delete;

    // url: an sftp:// URL with the login, as the transfer session takes it.
    bool Connect(const wxString& url, int connectSeconds, const KeepGoing& keepGoing);
    bool IsConnectedTo(const wxString& url) const;
    void Disconnect();

    enum class EResult {
        SENT,    // every file stored
        REFUSED, // the server refused some files; the connection is fine
        BROKEN,  // the connection failed, stalled or broke the protocol's rules, and is closed
        STOPPED, // keepGoing said stop; the connection is closed
    };
    // Creates (or truncates) each file with its mode and sends its data;
    // every file the server confirmed is marked stored, whatever the result.
    EResult Send(std::vector<CSftpUpload>& files, const KeepGoing& keepGoing);

    // The process-wide switch (on at start): off, no thread opens the
    // channel and every file goes through the transfer session.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();

    // Whether libssh2 checks RSA host keys with SHA-2 signatures
    // (rsa-sha2-512/256, libssh2 1.11 on); without them an RSA host key
    // could only be checked with SHA-1 and is refused, here and by the
    // transfer session.
    static bool ChecksRsaWithSha2();

    // Why the last Connect or Send failed, for the log (no password in it).
    const wxString& GetLastError() const { return m_lastError; }

    // The SFTP path libcurl uses for an sftp:// URL: "/~/x" is x relative to
    // the login folder, anything else absolute. Empty for a URL it cannot read.
    static std::string PathOfUrl(const wxString& url);
    // How long the server may send nothing while requests wait.
    static const int kStallSeconds = 60;

    // The answers to a keyboard-interactive login: the account's password
    // for each prompt when every prompt of the round asks for it, else
    // nothing at all; unanswered then names the first other prompt.
    struct CLoginAnswers {
        std::string password;
        std::string unanswered;
    };
    // Whether a prompt asks for the account's password: hidden input whose
    // text speaks of the password and of no new one.
    static bool AsksForPassword(const std::string& prompt, bool echo);

  private:
    static int64_t NowMs();
    bool Fail(const wxString& text);
    bool Wait(const KeepGoing& keepGoing);
    bool ConnectSocket(const std::string& host, int port, int seconds);
    // The SSH session, asking only for the host key algorithms that check
    // the trusted keys safely (their names go to methods).
    bool MakeSession(const std::string& host, int port, std::string& methods);
    // The handshake on the connected socket, and the host key check.
    bool StartSession(const std::string& host, int port, const std::string& methods,
                      const KeepGoing& keepGoing);
    bool LogIn(const std::string& user, const std::string& password, const KeepGoing& keepGoing);
    bool OpenChannel(const KeepGoing& keepGoing);
    // Sends what it can of out (and removes it once all went) and hands what
    // the server sent to received; false when the connection failed.
    // moved: something went either way.
    bool Pump(std::string& out, const std::function<void(const char*, size_t)>& received, bool& moved);

    int m_socket = -1;
    void* m_session = nullptr; // LIBSSH2_SESSION
    void* m_channel = nullptr; // LIBSSH2_CHANNEL
    bool m_handshakeStarted = false;
    std::string m_connectedTo; // host, port and user of the connection
    CLoginAnswers m_login;
    size_t m_outSent = 0;
    uint32_t m_nextId = 1;
    int64_t m_lastActivity = 0;
    int64_t m_deadline = 0;
    wxString m_lastError;
};
