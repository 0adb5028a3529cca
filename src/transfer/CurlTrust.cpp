// Trust checks of the transfer session: SSH host keys against our own
// known_hosts file (trust on first use), and the user's own web server's
// certificate when it does not verify (offered once, then pinned).
#include "transfer/CurlManager.h"

#include "platform/Encoding.h"
#include "transfer/CurlHooks.h"
#include "transfer/TrustStore.h"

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

} // namespace

int CCurlHooks::HostKey(CURL*, const struct curl_khkey*, const struct curl_khkey* found,
                        enum curl_khmatch match, void* self)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    const std::string raw = RawKey(found);
    const wxString fingerprint =
        HostKeyFingerprint(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    const wxString host = FromAnsi(session->m_hostPort);
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    if (match == CURLKHMATCH_MISMATCH) {
        session->m_hostKeyRefused = true;
        session->m_lastErrorText = wxString::Format(
            wxGetTranslation(
                "The host key of the SFTP server %s has changed; the server now shows the key %s. "
                "The connection was refused. If the server's key was replaced on purpose, remove "
                "the server's line from %s."),
            host, fingerprint, FromAnsi(GetKnownHostsPath()));
        return CURLKHSTAT_REJECT;
    }
    CTrustPrompt* prompt = GetTrustPrompt();
    if (prompt && prompt->AskTrustHostKey(host, KeyTypeName(found), fingerprint))
        return CURLKHSTAT_FINE_ADD_TO_FILE;
    session->m_hostKeyRefused = true;
    session->m_lastErrorText = wxString::Format(
        wxGetTranslation("The host key %s of the SFTP server %s is not trusted."), fingerprint, host);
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
    if (!offer)
        return;
    if (m_lastResult != CURLE_PEER_FAILED_VERIFICATION && m_lastResult != CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        return;
    if (!OfferCertificateTrust())
        return;
    pin = GetTrustedCertificatePin(m_hostPort);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    Perform(curl, retry);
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
    const std::string url =
        m_ftpTls ? "ftp://" + m_host + ":" + std::to_string(m_tlsPort) + "/" : m_url;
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
