// Trust checks of the transfer session: SSH host keys against our own
// known_hosts file (trust on first use), and the user's own web server's
// certificate when it does not verify (offered once, then pinned; a pinned
// one that changed is refused without a question).
#include "transfer/CurlManager.h"

#include "platform/Encoding.h"
#include "transfer/CurlHooks.h"
#include "transfer/SftpPipeline.h"
#include "transfer/TrustStore.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <wx/intl.h>

namespace
{

// Hosts whose certificate question was already answered with no in this run.
std::mutex g_declinedLock;
std::set<std::string> g_declinedCertificates;

std::string RawKey(const struct curl_khkey* key)
{
    if (!key || !key->key)
        return std::string();
    if (key->len > 0)
        return std::string(key->key, key->len);
    // A zero length means the key is given base64-encoded.
    return std::string();
}

// The key's type as OpenSSH prints it before a fingerprint.
wxString KeyTypeName(const struct curl_khkey* key)
{
    if (!key)
        return wxString();
    switch (key->keytype) {
    case CURLKHTYPE_RSA1:
    case CURLKHTYPE_RSA:
        return "RSA";
    case CURLKHTYPE_DSS:
        return "DSA";
    case CURLKHTYPE_ECDSA:
        return "ECDSA";
    case CURLKHTYPE_ED25519:
        return "ED25519";
    default:
        return wxString();
    }
}

// The port the connection reached; the account's port may come through
// CURLOPT_PORT rather than the address.
long ConnectedPort(CURL* curl, const std::string& host, const std::string& hostPort)
{
    long port = 0;
    CURLcode rc = curl_easy_getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
    if (rc == CURLE_OK && port > 0)
        return port;
    if (hostPort.size() > host.size() + 1)
        return atol(hostPort.c_str() + host.size() + 1);
    return 22;
}

} // namespace

int CCurlHooks::HostKey(CURL* curl, const struct curl_khkey*, const struct curl_khkey* found,
                        enum curl_khmatch, void* self)
{
    // libcurl's own verdict is not used: for a port other than 22 it also
    // accepts a key stored for the bare host name, which may be another
    // server's. The file is looked up here by OpenSSH's name for host and port.
    CCurlManager* session = static_cast<CCurlManager*>(self);
    const std::string raw = RawKey(found);
    const wxString fingerprint =
        HostKeyFingerprint(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    const long port = ConnectedPort(curl, session->m_host, session->m_hostPort);
    const std::string name = KnownHostName(session->m_host, port);
    const wxString shown =
        FromAnsi(port == 22 ? session->m_host : session->m_host + ":" + std::to_string(port));
    const wxString keyType = KeyTypeName(found);
    CTrustPrompt* prompt = GetTrustPrompt();

    const EKnownHostKey known = raw.empty() ? EKnownHostKey::UNKNOWN : FindKnownHostKey(name, raw);
    // libcurl lets no one choose the host key's signature algorithm or see
    // which one was used; what it shows is the key's type. A DSA key signs
    // with SHA-1 only, and an RSA key does too when libssh2 knows no SHA-2
    // signature for it (Debian 12's 1.10). Both are refused before any
    // question, as the thread's own SFTP channel refuses them.
    const bool dsa = found && found->keytype == CURLKHTYPE_DSS;
    const bool rsaWithSha1 = found &&
                             (found->keytype == CURLKHTYPE_RSA || found->keytype == CURLKHTYPE_RSA1) &&
                             !CSftpPipeline::ChecksRsaWithSha2();
    if (dsa || rsaWithSha1) {
        session->m_hostKeyRefused = true;
        session->m_lastErrorText = wxString::Format(
            dsa ? wxGetTranslation(
                      "The SFTP server %s proves its identity with a DSA host key (ssh-dss), whose "
                      "SHA-1 signatures are no longer safe. The connection was refused.")
                : wxGetTranslation(
                      "The SFTP server %s proves its identity with an RSA host key, which can be "
                      "checked here only with SHA-1 signatures (ssh-rsa), no longer safe. The "
                      "connection was refused."),
            shown);
        session->m_lastErrorText += " ";
        if (known == EKnownHostKey::UNKNOWN)
            session->m_lastErrorText +=
                wxGetTranslation("Ask the server's administrator for an Ed25519 or ECDSA host key.");
        else
            session->m_lastErrorText += wxString::Format(
                wxGetTranslation("If the server also has an Ed25519 or ECDSA host key, remove the line that "
                                 "starts with \"%s\" from %s and connect again to be shown that key."),
                FromAnsi(name), FromAnsi(GetKnownHostsPath()));
        return CURLKHSTAT_REJECT;
    }
    if (known == EKnownHostKey::TRUSTED)
        return CURLKHSTAT_FINE;
    if (known == EKnownHostKey::CHANGED) {
        const wxString refusal = wxString::Format(
            wxGetTranslation(
                "The host key of the SFTP server %s (port %ld) has changed: the server now shows the key %s, "
                "which is not the one trusted for it. The connection was refused; someone may be "
                "listening in. If the server's key was replaced on purpose (your hosting provider can "
                "confirm the new fingerprint), remove the line that starts with \"%s\" from %s and "
                "connect again."),
            FromAnsi(session->m_host), port, fingerprint, FromAnsi(name), FromAnsi(GetKnownHostsPath()));
        if (prompt && prompt->AcceptChangedHostKey(shown, keyType, fingerprint, refusal) &&
            RememberHostKey(name, raw, true))
            return CURLKHSTAT_FINE;
        session->m_hostKeyRefused = true;
        session->m_lastErrorText = refusal;
        return CURLKHSTAT_REJECT;
    }
    if (!raw.empty() && prompt && prompt->AskTrustHostKey(shown, keyType, fingerprint)) {
        // A key that cannot be stored is trusted for this connection only.
        RememberHostKey(name, raw, false);
        return CURLKHSTAT_FINE;
    }
    session->m_hostKeyRefused = true;
    session->m_lastErrorText = wxString::Format(
        wxGetTranslation("The host key %s of the SFTP server %s is not trusted."), fingerprint, shown);
    return CURLKHSTAT_REJECT;
}

void CCurlManager::SetMakerCertificateAuthority(CURL* curl)
{
    // Only the maker's https sites: the user's own servers keep the system's
    // authorities and the offer to trust their certificate once.
    std::string host;
    bool https = false;
    CURLU* parsed = curl_url();
    if (parsed) {
        CURLUcode uc = curl_url_set(parsed, CURLUPART_URL, m_url.c_str(), CURLU_NON_SUPPORT_SCHEME);
        char* part = nullptr;
        if (uc == CURLUE_OK)
            uc = curl_url_get(parsed, CURLUPART_SCHEME, &part, 0);
        if (uc == CURLUE_OK && part) {
            https = std::string(part) == "https";
            curl_free(part);
            part = nullptr;
            uc = curl_url_get(parsed, CURLUPART_HOST, &part, 0);
            if (uc == CURLUE_OK && part) {
                host = part;
                curl_free(part);
            }
        }
        curl_url_cleanup(parsed);
    }
    if (!https || host.empty() || !IsMakerHost(host))
        return;
    const std::string path = GetMakerCertificateAuthorityPath();
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // libcurl copies the text; the system's folder of authorities stays in use.
    curl_easy_setopt(curl, CURLOPT_CAINFO, path.c_str());
}

void CCurlManager::PerformHttp(CURL* curl, bool retry)
{
    // The pin's text must outlive the transfer.
    std::string pin;
    if (m_https && !IsMakerHost(m_host))
        pin = GetTrustedCertificatePin(m_hostPort);
    const bool offer = m_offerTrust;
    if (!pin.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    }
    Perform(curl, retry);
    if (!pin.empty() && m_lastResult == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        RefuseChangedCertificate();
        return;
    }
    if (!offer)
        return;
    if (m_lastResult != CURLE_PEER_FAILED_VERIFICATION)
        return;
    if (!OfferCertificateTrust())
        return;
    pin = GetTrustedCertificatePin(m_hostPort);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    Perform(curl, retry);
}

void CCurlManager::RefuseChangedCertificate()
{
    // The user trusted another certificate for this server: asking again
    // would let whoever sits in between replace it with one answer, so it is
    // refused, as a changed FTP certificate or SSH host key is. The trust
    // file's lines start with the server as written here.
    m_hostKeyRefused = true;
    m_lastErrorText = wxString::Format(
        wxGetTranslation("The certificate of the web server %s has changed since it was trusted. The "
                         "connection was refused. If the server's certificate was replaced on purpose, "
                         "remove the server's line from %s."),
        FromAnsi(m_hostPort), FromAnsi(GetTrustedHostsPath()));
}

bool CCurlManager::OfferCertificateTrust()
{
    if (!m_https || m_host.empty() || IsMakerHost(m_host))
        return false;
    CTrustPrompt* prompt = GetTrustPrompt();
    if (!prompt)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_declinedLock);
        if (g_declinedCertificates.count(m_hostPort))
            return false;
    }
    const std::string pin = ProbeCertificatePin();
    if (pin.empty())
        return false;
    const wxString reason = wxString::FromUTF8(m_errorBuffer);
    if (!prompt->AskTrustCertificate(FromAnsi(m_hostPort), reason)) {
        std::lock_guard<std::mutex> lock(g_declinedLock);
        g_declinedCertificates.insert(m_hostPort);
        return false;
    }
    return RememberTrustedCertificate(m_hostPort, pin);
}

std::string CCurlManager::ProbeCertificatePin() const
{
    // A TLS handshake only, without verification, to see which key the
    // server presents; nothing is sent to the server's scripts. An FTP
    // server is asked without the account's login: the handshake follows
    // AUTH TLS, and an anonymous login attempt is all that comes after it.
    CURL* probe = curl_easy_init();
    if (!probe)
        return std::string();
    const std::string url = m_ftpTls ? "ftp://" + m_host + ":" + std::to_string(m_tlsPort) + "/" : m_url;
    curl_easy_setopt(probe, CURLOPT_URL, url.c_str());
    curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
    if (m_ftpTls) {
        curl_easy_setopt(probe, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(probe, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(probe, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        curl_easy_setopt(probe, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(probe, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_responseTimeout));
    } else {
        curl_easy_setopt(probe, CURLOPT_PROTOCOLS_STR, "https");
    }
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(probe, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(probe, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(probe, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(probe, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
    curl_easy_setopt(probe, CURLOPT_TIMEOUT, 60L);
    CURLcode rc = curl_easy_perform(probe);
    std::string pin;
    // The FTP server may refuse the anonymous login after the handshake; the
    // certificate was seen all the same.
    if (rc == CURLE_OK || m_ftpTls) {
        struct curl_certinfo* info = nullptr;
        rc = curl_easy_getinfo(probe, CURLINFO_CERTINFO, &info);
        if (rc == CURLE_OK && info && info->num_of_certs > 0) {
            for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
                const std::string text = field->data;
                if (text.compare(0, 5, "Cert:") == 0)
                    pin = CertificatePin(text.substr(5));
            }
        }
    }
    curl_easy_cleanup(probe);
    return pin;
}
