// Explicit TLS on FTP connections (AUTH TLS, then PBSZ 0 and PROT P so that
// the data connections are protected too). Whenever the server offers it the
// login and the files go encrypted, its certificate checked like the user's
// own web server's: one that does not verify is offered once and pinned when
// accepted, a pinned one that changed is refused without a question. A
// server that offers no TLS gets the login in the clear, and the user is told
// once per run; with TLS required such a server is refused before the login.
#include "transfer/CurlManager.h"

#include "platform/Encoding.h"
#include "transfer/CurlHooks.h"
#include "transfer/TrustStore.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <wx/intl.h>

namespace
{

std::atomic<bool> g_requireTls{false};

std::mutex g_ftpTlsLock;
// "host:port" of FTP servers seen to offer no TLS in this run, and of those
// whose certificate the user declined in this run. Guarded by g_ftpTlsLock.
std::set<std::string> g_plainServers;
std::set<std::string> g_declinedServers;
// Servers whose plain login the user was told of.
std::set<std::string> g_toldPlain;

const long kDefaultFtpPort = 21;

bool IsKnownPlain(const std::string& peer)
{
    std::lock_guard<std::mutex> lock(g_ftpTlsLock);
    return g_plainServers.count(peer) != 0;
}

bool IsDeclined(const std::string& peer)
{
    std::lock_guard<std::mutex> lock(g_ftpTlsLock);
    return g_declinedServers.count(peer) != 0;
}

bool StartsWith(const char* data, size_t length, const char* prefix)
{
    const size_t wanted = strlen(prefix);
    return length >= wanted && memcmp(data, prefix, wanted) == 0;
}

} // namespace

void CCurlManager::SetFtpTlsRequired(bool require)
{
    g_requireTls = require;
}

bool CCurlManager::IsFtpTlsRequired()
{
    return g_requireTls;
}

size_t CCurlHooks::FtpReply(char* data, size_t size, size_t count, void* self)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    const size_t bytes = size * count;
    // RFC 2228: 234 accepts AUTH. libcurl then completes the handshake or
    // fails the transfer, so a login reply after a 234 came over TLS.
    if (StartsWith(data, bytes, "234"))
        session->m_authAccepted = true;
    else if ((StartsWith(data, bytes, "331") || StartsWith(data, bytes, "230")) && !session->m_authAccepted)
        session->m_plainLogin = true;
    return bytes;
}

void CCurlManager::SetFtpTlsOptions(CURL* curl, long port)
{
    const long effective = port > 0 ? port : kDefaultFtpPort;
    const std::string peer = m_host + ":" + std::to_string(effective);
    const bool active = IsActiveMode();
    m_ftpTls = true;
    m_tlsPort = effective;
    m_authAccepted = false;
    m_plainLogin = false;
    // A session keeps its choice while server and mode stay: libcurl reuses
    // an FTP connection only for a transfer that asks for the same TLS use.
    if (peer != m_tlsPeer || !m_tlsChosen || active != m_tlsActiveMode) {
        m_tlsPeer = peer;
        m_tlsChosen = true;
        m_tlsActiveMode = active;
        if (IsKnownPlain(peer) && !g_requireTls)
            m_useSsl = CURLUSESSL_NONE; // asking again costs two round trips per connection
        else if (active)
            // libcurl 7.88 cannot accept a TLS data connection in active mode
            // ("sa_addr inet_ntop() failed"): there the login and the commands
            // go encrypted, the data connections plain (PROT C).
            m_useSsl = CURLUSESSL_CONTROL;
        else
            m_useSsl = g_requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY;
        m_tlsPin = GetTrustedCertificatePin(peer);
    }
    curl_easy_setopt(curl, CURLOPT_USE_SSL, m_useSsl);
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    // vsftpd 3.0.3 with OpenSSL 3 (Debian 12, Ubuntu 22.04) ends uploads of
    // more than about 100 KB over TLS 1.3 with "426 Failure reading network
    // stream"; TLS 1.2 works with every FTPS server.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
    if (!m_tlsPin.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, m_tlsPin.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CCurlHooks::FtpReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
}

wxString CCurlManager::FtpServerName() const
{
    if (m_tlsPort == kDefaultFtpPort)
        return FromAnsi(m_host);
    return FromAnsi(m_host) + wxString::Format(":%ld", m_tlsPort);
}

bool CCurlManager::FallBackToPlain(CURL* curl)
{
    // Active mode asks for TLS on the control connection without the
    // fallback of passive mode; a server that offers none is told apart by
    // that failure, before any login was sent, and asked again in the clear.
    if (m_lastResult != CURLE_USE_SSL_FAILED || g_requireTls || m_useSsl != CURLUSESSL_CONTROL)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_ftpTlsLock);
        g_plainServers.insert(m_tlsPeer);
    }
    m_useSsl = CURLUSESSL_NONE;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, m_useSsl);
    return true;
}

void CCurlManager::NotePlainLogin()
{
    {
        std::lock_guard<std::mutex> lock(g_ftpTlsLock);
        g_plainServers.insert(m_tlsPeer);
        if (!g_toldPlain.insert(m_tlsPeer).second)
            return;
    }
    CTrustPrompt* prompt = GetTrustPrompt();
    if (prompt)
        prompt->TellPlainFtpLogin(FtpServerName());
}

bool CCurlManager::TrustFtpCertificate(CURL* curl)
{
    const wxString server = FtpServerName();
    if (m_lastResult == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        m_hostKeyRefused = true;
        m_lastErrorText = wxString::Format(
            wxGetTranslation("The certificate of the FTP server %s has changed since it was trusted. The "
                             "connection was refused. If the server's certificate was replaced on purpose, "
                             "remove the server's line from %s."),
            server, FromAnsi(GetTrustedHostsPath()));
        return false;
    }
    if (m_lastResult != CURLE_PEER_FAILED_VERIFICATION)
        return false;
    const wxString reason = wxString::FromUTF8(m_errorBuffer);
    const wxString refused = wxString::Format(
        wxGetTranslation("The certificate of the FTP server %s is not trusted (%s)."), server, reason);
    // Another connection of this run may have been trusted meanwhile.
    std::string pin = GetTrustedCertificatePin(m_tlsPeer);
    if (pin.empty()) {
        CTrustPrompt* prompt = GetTrustPrompt();
        if (!prompt || IsDeclined(m_tlsPeer)) {
            m_hostKeyRefused = true;
            m_lastErrorText = refused;
            return false;
        }
        pin = ProbeCertificatePin();
        if (pin.empty())
            return false;
        if (!prompt->AskTrustFtpCertificate(server, reason)) {
            std::lock_guard<std::mutex> lock(g_ftpTlsLock);
            g_declinedServers.insert(m_tlsPeer);
            m_hostKeyRefused = true;
            m_lastErrorText = refused;
            return false;
        }
        if (!RememberTrustedCertificate(m_tlsPeer, pin))
            return false;
    }
    m_tlsPin = pin;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, m_tlsPin.c_str());
    return true;
}
