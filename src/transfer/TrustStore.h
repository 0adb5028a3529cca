#pragma once
// Trust decisions the user makes once and the program remembers: TLS
// certificates of the user's own web server that do not verify, SSH host
// keys of SFTP servers (trust on first use), and whether an FTP server
// offered TLS or the user let its login go unencrypted. The files live in
// the per-user configuration folder ($XDG_CONFIG_HOME/tessaly, else
// ~/.config/tessaly).
#include <string>
#include <vector>
#include <wx/string.h>

// The question to the user. The GUI and the unattended runner implement it;
// it is called on the thread that runs the transfer and may block there.
class CTrustPrompt
{
  public:
    virtual ~CTrustPrompt() = default;
    // The web server's certificate did not verify; reason is libcurl's text.
    virtual bool AskTrustCertificate(const wxString& host, const wxString& reason) = 0;
    // An SFTP server shows a host key that is not known yet. keyType as
    // OpenSSH names it ("ED25519", "RSA", ...), fingerprint "SHA256:...".
    virtual bool AskTrustHostKey(const wxString& host, const wxString& keyType,
                                 const wxString& fingerprint) = 0;
    // An SFTP server shows another key than the one trusted for it; refusal
    // is the text the connection fails with unless this answers true. Never
    // a question to answer on the spot: only a fingerprint the user named
    // beforehand may replace a trusted key.
    virtual bool AcceptChangedHostKey(const wxString& host, const wxString& keyType,
                                      const wxString& fingerprint, const wxString& refusal)
    {
        return false;
    }
    // The FTP server's certificate did not verify (explicit TLS); by default
    // the web server's question.
    virtual bool AskTrustFtpCertificate(const wxString& host, const wxString& reason)
    {
        return AskTrustCertificate(host, reason);
    }
    // An FTP server seen for the first time offers no TLS: log in without
    // it? Asked before the login is sent; true lets the password and the
    // files travel unencrypted, and is remembered for the server.
    virtual bool AskPlainFtpLogin(const wxString& host) { return false; }
    // Once per run and FTP server whose unencrypted login was allowed
    // before: the login and the files went unencrypted. A notice for the
    // record, never a question.
    virtual void TellPlainFtpLogin(const wxString& host) {}
};

// The process's prompt; null (the default) answers every question with no.
void SetTrustPrompt(CTrustPrompt* prompt);
CTrustPrompt* GetTrustPrompt();

// The per-user folder that holds the files below, created on demand.
std::string GetTrustFolder();
// OpenSSH-format known_hosts file used for every SFTP connection.
std::string GetKnownHostsPath();

// SFTP host keys in that file, under the name OpenSSH uses: "host" for port
// 22, "[host]:port" otherwise. keyBlob is the raw key as the server sends it
// (its first field names its type, e.g. "ssh-ed25519").
std::string KnownHostName(const std::string& host, long port);
enum class EKnownHostKey { UNKNOWN, TRUSTED, CHANGED };
// CHANGED: the file trusts another key of the same type under this name.
EKnownHostKey FindKnownHostKey(const std::string& name, const std::string& keyBlob);
// The key types ("ssh-ed25519", "ssh-rsa", ...) trusted under name, in the
// file's order.
std::vector<std::string> KnownHostKeyTypes(const std::string& name);
// Adds the key; replace first drops the keys of its type trusted under name.
bool RememberHostKey(const std::string& name, const std::string& keyBlob, bool replace);
// One "host sha256//pin" line per web or FTP server whose certificate the
// user trusts (an FTP server always as "host:port").
std::string GetTrustedHostsPath();

// The pinned public key ("sha256//base64") the user accepted for host (with
// ":port" when not 443), or empty.
std::string GetTrustedCertificatePin(const std::string& hostPort);
bool RememberTrustedCertificate(const std::string& hostPort, const std::string& pin);

// What this computer knows of an FTP server ("host:port") without a
// certificate pin: it offered TLS before (so a refusal of TLS now is an
// attack, never a reason to log in unencrypted), or the user let its login
// go unencrypted. One "host:port tls" or "host:port plain" line per server.
enum class EFtpServerTls { UNKNOWN, OFFERED, PLAIN_ALLOWED };
std::string GetFtpServersPath();
EFtpServerTls GetFtpServerTls(const std::string& hostPort);
// Replaces what is known of the server. A server that offered TLS (or whose
// certificate is pinned) is never recorded as plain (false); only removing
// its lines undoes that.
bool RememberFtpServerTls(const std::string& hostPort, EFtpServerTls state);

// Certificate authorities (PEM) that may sign the maker's sites besides the
// system's: "maker-ca.pem" in the folder above, used when it exists (for a
// private mirror of the download site, or a test double).
std::string GetMakerCertificateAuthorityPath();

// Hosts of the maker's sites: a certificate problem there is never offered to
// the user.
void AddMakerHost(const std::string& host);
bool IsMakerHost(const std::string& host);

// "SHA256:" + unpadded base64 of the SHA-256 of a raw key blob, as OpenSSH
// prints host key fingerprints.
wxString HostKeyFingerprint(const unsigned char* key, size_t length);
// "sha256//" + base64 of the SHA-256 of a PEM certificate's public key, as
// libcurl's pinned public key option expects; empty on a bad certificate.
std::string CertificatePin(const std::string& pem);
