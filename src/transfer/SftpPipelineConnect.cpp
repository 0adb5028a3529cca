// The connection of the SFTP channel: the socket, the SSH handshake with the
// host key check, the login with the account's password and the SFTP
// subsystem's greeting. Nothing here asks the user anything.
#include "transfer/SftpPipeline.h"

#include "transfer/SftpWire.h"
#include "transfer/TrustStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <libssh2.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using namespace sftp;

// Handshake, login and the opening of the channel together.
const int kCommandSeconds = 60;

LIBSSH2_SESSION* Session(void* p)
{
    return static_cast<LIBSSH2_SESSION*>(p);
}

LIBSSH2_CHANNEL* Channel(void* p)
{
    return static_cast<LIBSSH2_CHANNEL*>(p);
}

// Prompt texts go into the log: printable, and not too long.
std::string Printable(const char* text, size_t length)
{
    std::string shown;
    for (size_t i = 0; i < length && shown.size() < 80; ++i)
        shown += text[i] >= ' ' && text[i] < 0x7f ? text[i] : '?';
    return shown;
}

// A keyboard-interactive round (libssh2 calls it once per round the server
// sends). The password goes out only when every prompt of the round asks
// for it: a round that also wants a one-time code or a new password gets
// no answer at all, so that the login fails and the log names the prompt.
void AnswerWithPassword(const char*, int, const char*, int, int promptCount,
                        const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract)
{
    CSftpPipeline::CLoginAnswers* login = static_cast<CSftpPipeline::CLoginAnswers*>(*abstract);
    for (int i = 0; i < promptCount; ++i) {
        const std::string text(reinterpret_cast<const char*>(prompts[i].text), prompts[i].length);
        if (!CSftpPipeline::AsksForPassword(text, prompts[i].echo != 0)) {
            if (login->unanswered.empty())
                login->unanswered = Printable(text.data(), text.size());
            return;
        }
    }
    for (int i = 0; i < promptCount; ++i) {
        // libssh2 frees the answers with its own allocator, the C library's.
        char* copy = static_cast<char*>(malloc(login->password.size() + 1));
        if (!copy)
            return;
        memcpy(copy, login->password.c_str(), login->password.size() + 1);
        responses[i].text = copy;
        responses[i].length = static_cast<unsigned int>(login->password.size());
    }
}

// The host key algorithms (libssh2's names) asked for a trusted key of
// this type, best first; empty when none is acceptable. DSA keys sign with
// SHA-1 only; RSA keys count only with SHA-2 signatures (RFC 8332), never
// ssh-rsa's SHA-1.
std::string HostKeyMethodsFor(const std::string& type)
{
    if (type == "ssh-dss")
        return std::string();
    if (type == "ssh-rsa")
        return "rsa-sha2-512,rsa-sha2-256";
    return type;
}

// Whether a comma-separated list of names holds name.
bool ListHolds(const std::string& list, const std::string& name)
{
    return !name.empty() && ("," + list + ",").find("," + name + ",") != std::string::npos;
}

std::string UrlPart(CURLU* url, CURLUPart part)
{
    char* value = nullptr;
    if (curl_url_get(url, part, &value, CURLU_URLDECODE) != CURLUE_OK || !value)
        return std::string();
    std::string text = value;
    curl_free(value);
    return text;
}

struct CUrlParts {
    std::string host, user, password, path;
    int port = 22;
};

bool SplitUrl(const wxString& url, CUrlParts& parts)
{
    CURLU* parsed = curl_url();
    if (!parsed)
        return false;
    const std::string text(url.ToUTF8().data());
    bool ok = curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
              UrlPart(parsed, CURLUPART_SCHEME) == "sftp";
    if (ok) {
        parts.host = UrlPart(parsed, CURLUPART_HOST);
        parts.user = UrlPart(parsed, CURLUPART_USER);
        parts.password = UrlPart(parsed, CURLUPART_PASSWORD);
        parts.path = UrlPart(parsed, CURLUPART_PATH);
        const std::string port = UrlPart(parsed, CURLUPART_PORT);
        if (!port.empty())
            parts.port = atoi(port.c_str());
        // An IPv6 address comes in brackets.
        if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']')
            parts.host = parts.host.substr(1, parts.host.size() - 2);
        ok = !parts.host.empty() && !parts.user.empty() && parts.port > 0;
    }
    curl_url_cleanup(parsed);
    return ok;
}

std::string ConnectionKey(const CUrlParts& parts)
{
    return parts.user + "@" + parts.host + ":" + std::to_string(parts.port);
}

std::once_flag g_libssh2Init;

} // namespace

bool CSftpPipeline::ChecksRsaWithSha2()
{
    static const bool checks = [] {
        std::call_once(g_libssh2Init, [] { libssh2_init(0); });
        LIBSSH2_SESSION* session = libssh2_session_init();
        if (!session)
            return false;
        // libssh2 refuses a preference list of names it does not know.
        const bool known = libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, "rsa-sha2-256") == 0;
        libssh2_session_free(session);
        return known;
    }();
    return checks;
}

std::string CSftpPipeline::PathOfUrl(const wxString& url)
{
    CUrlParts parts;
    if (!SplitUrl(url, parts) || parts.path.empty())
        return std::string();
    // As libcurl reads it: "/~/" starts in the login folder.
    if (parts.path.compare(0, 3, "/~/") == 0)
        return parts.path.substr(3);
    return parts.path;
}

bool CSftpPipeline::Fail(const wxString& text)
{
    m_lastError = text;
    if (m_session) {
        // libssh2's own words, when it has any about this failure (a reply
        // that broke the rules, or one that never came, is none of its doing).
        char* message = nullptr;
        const int code = libssh2_session_last_error(Session(m_session), &message, nullptr, 0);
        if (code != 0 && code != LIBSSH2_ERROR_EAGAIN && message && *message)
            m_lastError += wxString::Format(" (%s)", wxString::FromUTF8(message));
    }
    Disconnect();
    return false;
}

bool CSftpPipeline::IsConnectedTo(const wxString& url) const
{
    CUrlParts parts;
    return m_channel && SplitUrl(url, parts) && ConnectionKey(parts) == m_connectedTo;
}

bool CSftpPipeline::Connect(const wxString& url, int connectSeconds, const KeepGoing& keepGoing)
{
    Disconnect();
    m_lastError.clear();
    CUrlParts parts;
    if (!SplitUrl(url, parts))
        return Fail("not an SFTP address with a login");
    // Only a server whose key the user trusts already: the questions belong
    // to the transfer session, which has asked them by now.
    if (KnownHostKeyTypes(KnownHostName(parts.host, parts.port)).empty())
        return Fail("no host key is trusted for the server yet");
    std::call_once(g_libssh2Init, [] { libssh2_init(0); });
    // The host key algorithms are settled before the server is reached: a
    // trusted key this channel cannot check safely costs no connection.
    std::string methods;
    if (!MakeSession(parts.host, parts.port, methods) ||
        !ConnectSocket(parts.host, parts.port, connectSeconds))
        return false;
    if (!StartSession(parts.host, parts.port, methods, keepGoing) ||
        !LogIn(parts.user, parts.password, keepGoing) || !OpenChannel(keepGoing))
        return false;
    m_connectedTo = ConnectionKey(parts);
    return true;
}

bool CSftpPipeline::ConnectSocket(const std::string& host, int port, int seconds)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return Fail("the server's address could not be resolved");
    for (addrinfo* at = found; at && m_socket < 0; at = at->ai_next) {
        const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0)
            continue;
        int rc = connect(fd, at->ai_addr, at->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd wait = {fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof(error);
            rc = poll(&wait, 1, seconds * 1000) == 1 &&
                         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                     ? 0
                     : -1;
        }
        if (rc != 0) {
            close(fd);
            continue;
        }
        // Requests are small and must not wait for earlier ones' answers.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        m_socket = fd;
    }
    freeaddrinfo(found);
    if (m_socket < 0)
        return Fail("the server could not be reached");
    return true;
}

bool CSftpPipeline::Wait(const KeepGoing& keepGoing)
{
    if (keepGoing && !keepGoing())
        return false;
    if (m_deadline && NowMs() > m_deadline)
        return Fail("the server did not answer in time");
    pollfd wait = {m_socket, 0, 0};
    const int directions = libssh2_session_block_directions(Session(m_session));
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
        wait.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        wait.events |= POLLOUT;
    if (!wait.events)
        wait.events = POLLIN;
    poll(&wait, 1, 100);
    return true;
}

bool CSftpPipeline::MakeSession(const std::string& host, int port, std::string& methods)
{
    std::string refused;
    for (const std::string& type : KnownHostKeyTypes(KnownHostName(host, port))) {
        const std::string accepted = HostKeyMethodsFor(type);
        std::string& list = accepted.empty() ? refused : methods;
        list += (list.empty() ? "" : ",") + (accepted.empty() ? type : accepted);
    }
    if (methods.empty())
        return Fail(wxString::Format("the server's trusted host key is of a type this channel refuses (%s)",
                                     wxString::FromUTF8(refused)));
    LIBSSH2_SESSION* session = libssh2_session_init_ex(nullptr, nullptr, nullptr, &m_login);
    if (!session)
        return Fail("no SSH session could be made");
    m_session = session;
    libssh2_session_set_blocking(session, 0);
    // libssh2 drops the names it does not know; with none left it refuses
    // the list, and the handshake would take any algorithm at all.
    const int rc = libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, methods.c_str());
    if (rc != 0)
        return Fail(wxString::Format("libssh2 cannot check the trusted host key with any of %s (SHA-1 "
                                     "signatures, ssh-rsa and ssh-dss, are refused)",
                                     wxString::FromUTF8(methods)));
    return true;
}

bool CSftpPipeline::StartSession(const std::string& host, int port, const std::string& methods,
                                 const KeepGoing& keepGoing)
{
    LIBSSH2_SESSION* session = Session(m_session);
    const std::string name = KnownHostName(host, port);
    m_deadline = NowMs() + kCommandSeconds * 1000;
    m_handshakeStarted = true;
    int handshake;
    while ((handshake = libssh2_session_handshake(session, m_socket)) == LIBSSH2_ERROR_EAGAIN)
        if (!Wait(keepGoing))
            return false;
    if (handshake != 0)
        return Fail("the SSH handshake failed");
    const char* used = libssh2_session_methods(session, LIBSSH2_METHOD_HOSTKEY);
    if (!used || !ListHolds(methods, used))
        return Fail("the server's host key was checked with a signature this channel refuses");
    size_t length = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(session, &length, &type);
    if (!key || FindKnownHostKey(name, std::string(key, length)) != EKnownHostKey::TRUSTED)
        return Fail("the server's host key is not the one trusted for it");
    return true;
}

bool CSftpPipeline::AsksForPassword(const std::string& prompt, bool echo)
{
    if (echo)
        return false;
    std::string text(prompt);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(tolower(c)); });
    // OpenSSH puts "(user@host) " before the prompt of its PAM login; the
    // user's name says nothing about what is asked.
    if (!text.empty() && text[0] == '(') {
        const size_t close = text.find(')');
        if (close != std::string::npos)
            text.erase(0, close + 1);
    }
    if (text.find("password") == std::string::npos)
        return false;
    // A password change asks for the new one, twice; a second factor for a
    // code: neither is this account's password.
    for (const char* other :
         {"new", "again", "retype", "repeat", "confirm", "one-time", "otp", "token", "code"})
        if (text.find(other) != std::string::npos)
            return false;
    return true;
}

bool CSftpPipeline::LogIn(const std::string& user, const std::string& password, const KeepGoing& keepGoing)
{
    LIBSSH2_SESSION* session = Session(m_session);
    m_login.password = password;
    m_login.unanswered.clear();
    const unsigned int userLength = static_cast<unsigned int>(user.size());
    char* methods = nullptr;
    while (!(methods = libssh2_userauth_list(session, user.c_str(), userLength)) &&
           libssh2_session_last_errno(session) == LIBSSH2_ERROR_EAGAIN)
        if (!Wait(keepGoing))
            return false;
    // No list: the server let the user in without a password.
    if (!methods && libssh2_userauth_authenticated(session))
        return true;
    if (!methods)
        return Fail("the server offers no login");
    const std::string offered = methods;
    int rc = LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    if (offered.find("password") != std::string::npos) {
        while ((rc = libssh2_userauth_password_ex(session, user.c_str(), userLength, password.c_str(),
                                                  static_cast<unsigned int>(password.size()), nullptr)) ==
               LIBSSH2_ERROR_EAGAIN)
            if (!Wait(keepGoing))
                return false;
    }
    if (rc != 0 && offered.find("keyboard-interactive") != std::string::npos) {
        while ((rc = libssh2_userauth_keyboard_interactive_ex(session, user.c_str(), userLength,
                                                              &AnswerWithPassword)) == LIBSSH2_ERROR_EAGAIN)
            if (!Wait(keepGoing))
                return false;
    }
    if (rc != 0 && !m_login.unanswered.empty())
        return Fail(wxString::Format("the login was refused: the server asked for something else than the "
                                     "account's password (\"%s\"), which was left unanswered",
                                     wxString::FromUTF8(m_login.unanswered)));
    if (rc != 0)
        return Fail("the login with the account's password was refused");
    return true;
}

bool CSftpPipeline::OpenChannel(const KeepGoing& keepGoing)
{
    LIBSSH2_SESSION* session = Session(m_session);
    LIBSSH2_CHANNEL* channel = nullptr;
    while (!(channel = libssh2_channel_open_session(session)) &&
           libssh2_session_last_errno(session) == LIBSSH2_ERROR_EAGAIN)
        if (!Wait(keepGoing))
            return false;
    if (!channel)
        return Fail("no channel could be opened");
    m_channel = channel;
    int rc;
    while ((rc = libssh2_channel_subsystem(channel, "sftp")) == LIBSSH2_ERROR_EAGAIN)
        if (!Wait(keepGoing))
            return false;
    if (rc != 0)
        return Fail("the server has no SFTP subsystem");

    std::string out;
    PutU32(out, 5);
    out += char(FXP_INIT);
    PutU32(out, 3);
    m_outSent = 0;
    CSftpPacketReader in;
    const auto received = [&in](const char* data, size_t size) { in.Append(data, size); };
    std::string packet;
    for (;;) {
        const CSftpPacketReader::EResult result = in.Next(packet);
        if (result == CSftpPacketReader::EResult::PACKET)
            break;
        if (result == CSftpPacketReader::EResult::BAD_LENGTH)
            return Fail("the server sent something that is not an SFTP packet");
        bool moved = false;
        if (!Pump(out, received, moved))
            return false;
        if (!moved && !Wait(keepGoing))
            return false;
    }
    sftp::CSftpReader reader(packet);
    uint8_t type = 0;
    uint32_t version = 0;
    if (!reader.U8(type) || type != FXP_VERSION || !reader.U32(version) || version < 3)
        return Fail("the server does not speak SFTP version 3");
    m_deadline = 0;
    return true;
}

void CSftpPipeline::Disconnect()
{
    if (m_session) {
        LIBSSH2_SESSION* session = Session(m_session);
        // A short goodbye; a server that does not answer is left as it is.
        libssh2_session_set_blocking(session, 1);
        libssh2_session_set_timeout(session, 2000);
        if (m_channel)
            libssh2_channel_free(Channel(m_channel));
        // Before the handshake the session has no socket to say it on.
        if (m_handshakeStarted)
            libssh2_session_disconnect(session, "done");
        libssh2_session_free(session);
    }
    m_channel = nullptr;
    m_session = nullptr;
    m_handshakeStarted = false;
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    m_connectedTo.clear();
    m_login.password.assign(m_login.password.size(), '\0');
    m_login.password.clear();
    m_outSent = 0;
    // A new connection is a new SFTP session: its ids start again.
    m_nextId = 1;
}
