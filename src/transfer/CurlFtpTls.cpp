// Explicit TLS on FTP connections (AUTH TLS, then PBSZ 0 and PROT P so that
// the data connections are protected too). The login goes unencrypted only
// to a server the user let do so:
// - every other connection asks for TLS as required, so that libcurl fails
//   right after a refused AUTH, before USER, and the failure is decided
//   here: a server that offered TLS before (recorded, or its certificate
//   pinned) is refused without a question, since a refusal of AUTH is what
//   an attacker who strips TLS sends; one seen for the first time is asked
//   about (No by default) and a Yes is remembered; with TLS required the
//   server is refused;
// - a server the user let stay plain is still asked for TLS, without failing
//   when it has none, and is recorded as offering TLS once it does.
// Certificates that do not verify are offered once and pinned when
// accepted, like the user's own web server's; a pinned one that changed is
// refused without a question.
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
// "host:port" of FTP servers, guarded by g_ftpTlsLock: those whose plain
// login went through in this run (not asked for TLS again), those whose
// certificate the user declined in this run, those whose plain login the
// user was asked or told about, and those recorded as offering TLS.
std::set<std::string> g_plainServers;
std::set<std::string> g_declinedServers;
std::set<std::string> g_toldPlain;
std::set<std::string> g_offeredServers;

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

// libcurl's CURLUSESSL_* for a connection to peer.
long ChooseFtpTls(const std::string& peer, bool pinned, bool active, bool required)
{
    if (required)
        return CURLUSESSL_ALL;
    if (IsKnownPlain(peer))
        return CURLUSESSL_NONE; // asking again costs two round trips per connection
    if (active && !CCurlManager::FtpActiveModeProtectsData())
        // The login and the commands go encrypted, the data connections
        // plain (PROT C): all that libcurl can accept there.
        return CURLUSESSL_CONTROL;
    if (!pinned && GetFtpServerTls(peer) == EFtpServerTls::PLAIN_ALLOWED)
        return CURLUSESSL_TRY;
    return CURLUSESSL_ALL;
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

bool CCurlManager::FtpActiveModeProtectsData()
{
    // libcurl 7.87 and 7.88 accept the server's active data connection but
    // never start TLS on it ("sa_addr inet_ntop() failed", then "wrong
    // version number"), so every transfer after PROT P fails there; 8.0
    // mended it.
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return !info || info->version_num < 0x075700 || info->version_num >= 0x080000;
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
    const bool required = g_requireTls;
    m_ftpTls = true;
    m_tlsPort = effective;
    m_authAccepted = false;
    m_plainLogin = false;
    // A session keeps its choice while server, mode and requirement stay:
    // libcurl reuses an FTP connection only for a transfer that asks for the
    // same TLS use.
    if (peer != m_tlsPeer || !m_tlsChosen || active != m_tlsActiveMode || required != m_tlsRequired) {
        if (peer != m_tlsPeer)
            m_plainDeclined = false;
        m_tlsPeer = peer;
        m_tlsChosen = true;
        m_tlsActiveMode = active;
        m_tlsRequired = required;
        m_tlsPin = GetTrustedCertificatePin(peer);
        m_useSsl = ChooseFtpTls(peer, !m_tlsPin.empty(), active, required);
    }
    m_refuseUnprotected = required && active && !FtpActiveModeProtectsData();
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

void CCurlManager::RefuseFtpConnection(const wxString& text)
{
    m_hostKeyRefused = true;
    m_lastErrorText = text;
}

bool CCurlManager::RefuseUnprotectedData()
{
    if (!m_refuseUnprotected)
        return false;
    m_lastResult = CURLE_USE_SSL_FAILED;
    m_lastResponse = 0;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    RefuseFtpConnection(wxString::Format(
        wxGetTranslation("This installation requires encryption (TLS), but in FTP active mode the data "
                         "connections cannot be encrypted (libcurl %s cannot). Nothing was sent to the FTP "
                         "server %s. Use passive mode, or do not require encryption."),
        wxString::FromUTF8(info && info->version ? info->version : "?"), FtpServerName()));
    return true;
}

bool CCurlManager::AnswerMissingTls(CURL* curl)
{
    // With CURLUSESSL_TRY libcurl goes on by itself; NONE asks for nothing.
    if (m_lastResult != CURLE_USE_SSL_FAILED ||
        (m_useSsl != CURLUSESSL_ALL && m_useSsl != CURLUSESSL_CONTROL))
        return false;
    const wxString server = FtpServerName();
    if (m_authAccepted) {
        // The login went over TLS; the server refused PROT P, encryption of
        // the data connections.
        if (g_requireTls) {
            RefuseFtpConnection(wxString::Format(
                wxGetTranslation("The FTP server %s does not encrypt its data connections (it refused "
                                 "\"PROT P\"), which this installation requires."),
                server));
            return false;
        }
        if (m_useSsl != CURLUSESSL_ALL)
            return false;
        m_useSsl = CURLUSESSL_CONTROL;
        curl_easy_setopt(curl, CURLOPT_USE_SSL, m_useSsl);
        return true;
    }
    // AUTH was refused, and libcurl sent nothing after it.
    if (g_requireTls)
        return false; // the transfer error text of CURLE_USE_SSL_FAILED says why
    const bool pinned = !GetTrustedCertificatePin(m_tlsPeer).empty();
    const bool offered = GetFtpServerTls(m_tlsPeer) == EFtpServerTls::OFFERED;
    if (pinned || offered) {
        wxString files = FromAnsi(pinned ? GetTrustedHostsPath() : GetFtpServersPath());
        if (pinned && offered)
            files = wxString::Format(wxGetTranslation("%s and %s"), FromAnsi(GetFtpServersPath()), files);
        RefuseFtpConnection(wxString::Format(
            wxGetTranslation("The FTP server %s offered encryption (TLS) before, but now refuses it: someone "
                             "may be removing the encryption on the way. The connection was refused before "
                             "the login was sent. If the server's encryption was switched off on purpose, "
                             "remove the lines that start with \"%s\" from %s."),
            server, FromAnsi(m_tlsPeer), files));
        return false;
    }
    if (!AllowPlainLogin())
        return false;
    m_useSsl = CURLUSESSL_NONE;
    curl_easy_setopt(curl, CURLOPT_USE_SSL, m_useSsl);
    return true;
}

bool CCurlManager::AllowPlainLogin()
{
    // Allowed before, or by another connection meanwhile (active mode asks
    // for TLS as required even then, since libcurl would send PROT P
    // otherwise).
    if (GetFtpServerTls(m_tlsPeer) == EFtpServerTls::PLAIN_ALLOWED || IsKnownPlain(m_tlsPeer)) {
        NotePlainLogin();
        return true;
    }
    const wxString server = FtpServerName();
    CTrustPrompt* prompt = GetTrustPrompt();
    // Once per session: its later operations, and the tries in the other
    // FTP mode that the account test and the folder browser make, are
    // refused without asking again.
    if (m_plainDeclined || !prompt || !prompt->AskPlainFtpLogin(server)) {
        m_plainDeclined = true;
        RefuseFtpConnection(wxString::Format(
            wxGetTranslation("The FTP server %s does not offer encryption (TLS), and logging in to it "
                             "unencrypted was not allowed. The login was not sent."),
            server));
        return false;
    }
    // A Yes that cannot be stored holds for this run.
    RememberFtpServerTls(m_tlsPeer, EFtpServerTls::PLAIN_ALLOWED);
    std::lock_guard<std::mutex> lock(g_ftpTlsLock);
    g_plainServers.insert(m_tlsPeer);
    g_toldPlain.insert(m_tlsPeer);
    return true;
}

void CCurlManager::NoteTlsOffered()
{
    {
        std::lock_guard<std::mutex> lock(g_ftpTlsLock);
        if (!g_offeredServers.insert(m_tlsPeer).second)
            return;
        g_plainServers.erase(m_tlsPeer);
    }
    if (GetFtpServerTls(m_tlsPeer) != EFtpServerTls::OFFERED)
        RememberFtpServerTls(m_tlsPeer, EFtpServerTls::OFFERED);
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
