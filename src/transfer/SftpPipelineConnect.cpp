// The connection of the SFTP channel: the socket, the SSH handshake with the
// host key check, the login with the account's password and the SFTP
// subsystem's greeting. Nothing here asks the user anything.
#include "transfer/SftpPipeline.h"

#include "transfer/SftpWire.h"
#include "transfer/TrustStore.h"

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


// The login of a server that asks for the password through
// keyboard-interactive prompts: every prompt gets the password.
void AnswerWithPassword(const char*, int, const char*, int, int promptCount,
                        const LIBSSH2_USERAUTH_KBDINT_PROMPT*, LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses,
                        void** abstract)
{
    const std::string* password = static_cast<const std::string*>(*abstract);
    for (int i = 0; i < promptCount; ++i) {
        // libssh2 frees the answers with its own allocator, the C library's.
        char* copy = static_cast<char*>(malloc(password->size() + 1));
        if (!copy)
            return;
        memcpy(copy, password->c_str(), password->size() + 1);
        responses[i].text = copy;
        responses[i].length = static_cast<unsigned int>(password->size());
    }
}

// libssh2's names of the host key algorithms that produce keys of a type
// known_hosts stores.
std::string HostKeyMethodsFor(const std::string& type)
{
    if (type == "ssh-rsa")
        return "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
    return type;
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
    if (!ConnectSocket(parts.host, parts.port, connectSeconds))
        return false;
    if (!StartSession(parts.host, parts.port, keepGoing) || !LogIn(parts.user, parts.password, keepGoing) ||
        !OpenChannel(keepGoing))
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

bool CSftpPipeline::StartSession(const std::string& host, int port, const KeepGoing& keepGoing)
{
    const std::string name = KnownHostName(host, port);
    std::string methods;
    for (const std::string& type : KnownHostKeyTypes(name))
        methods += (methods.empty() ? "" : ",") + HostKeyMethodsFor(type);
    LIBSSH2_SESSION* session = libssh2_session_init_ex(nullptr, nullptr, nullptr, &m_password);
    if (!session)
        return Fail("no SSH session could be made");
    m_session = session;
    libssh2_session_set_blocking(session, 0);
    // A type libssh2 does not know is left out by the server's choice.
    libssh2_session_method_pref(session, LIBSSH2_METHOD_HOSTKEY, methods.c_str());
    m_deadline = NowMs() + kCommandSeconds * 1000;
    int rc;
    while ((rc = libssh2_session_handshake(session, m_socket)) == LIBSSH2_ERROR_EAGAIN)
        if (!Wait(keepGoing))
            return false;
    if (rc != 0)
        return Fail("the SSH handshake failed");
    size_t length = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(session, &length, &type);
    if (!key || FindKnownHostKey(name, std::string(key, length)) != EKnownHostKey::TRUSTED)
        return Fail("the server's host key is not the one trusted for it");
    return true;
}

bool CSftpPipeline::LogIn(const std::string& user, const std::string& password, const KeepGoing& keepGoing)
{
    LIBSSH2_SESSION* session = Session(m_session);
    m_password = password;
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
        libssh2_session_disconnect(session, "done");
        libssh2_session_free(session);
    }
    m_channel = nullptr;
    m_session = nullptr;
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    m_connectedTo.clear();
    m_password.assign(m_password.size(), '\0');
    m_password.clear();
    m_outSent = 0;
    // A new connection is a new SFTP session: its ids start again.
    m_nextId = 1;
}
