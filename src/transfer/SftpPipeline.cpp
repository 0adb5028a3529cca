#include "transfer/SftpPipeline.h"

#include "transfer/TrustStore.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <libssh2.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace
{

// SFTP version 3, the one every server speaks.
enum : uint8_t {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_WRITE = 6,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
};
const uint32_t FXF_WRITE = 0x02;
const uint32_t FXF_CREAT = 0x08;
const uint32_t FXF_TRUNC = 0x10;
const uint32_t ATTR_PERMISSIONS = 0x04;
const uint32_t FX_OK = 0;
const uint32_t FX_FAILURE = 4;

// Data per write request: what OpenSSH's own client sends, and less than the
// 34,000-byte packets every server must take.
const size_t kWriteBytes = 32768;
// Larger replies are not SFTP: the connection is given up.
const uint32_t kMaxPacketBytes = 256 * 1024;
// Handshake, login and the opening of the channel, each.
const int kCommandSeconds = 60;

LIBSSH2_SESSION* Session(void* p)
{
    return static_cast<LIBSSH2_SESSION*>(p);
}

LIBSSH2_CHANNEL* Channel(void* p)
{
    return static_cast<LIBSSH2_CHANNEL*>(p);
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PutU32(std::string& out, uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void PutU64(std::string& out, uint64_t value)
{
    PutU32(out, uint32_t(value >> 32));
    PutU32(out, uint32_t(value));
}

void PutString(std::string& out, const char* data, size_t length)
{
    PutU32(out, uint32_t(length));
    out.append(data, length);
}

void PutString(std::string& out, const std::string& text)
{
    PutString(out, text.data(), text.size());
}

// Reads a received packet's fields; any read past its end fails from then on.
class CReader
{
  public:
    explicit CReader(const std::string& packet) : m_data(packet) {}
    bool U32(uint32_t& value)
    {
        if (m_data.size() - m_at < 4) {
            m_at = m_data.size();
            m_ok = false;
            return false;
        }
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_at);
        value = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        m_at += 4;
        return true;
    }
    bool U8(uint8_t& value)
    {
        if (m_at >= m_data.size()) {
            m_ok = false;
            return false;
        }
        value = static_cast<uint8_t>(m_data[m_at++]);
        return true;
    }
    bool String(std::string& value)
    {
        uint32_t length = 0;
        if (!U32(length) || m_data.size() - m_at < length) {
            m_ok = false;
            return false;
        }
        value = m_data.substr(m_at, length);
        m_at += length;
        return true;
    }
    bool Ok() const { return m_ok; }

  private:
    const std::string& m_data;
    size_t m_at = 0;
    bool m_ok = true;
};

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

struct CSftpPipeline::CRequest {
    enum Kind { OPEN, WRITE, CLOSE } kind;
    size_t file;
};

struct CSftpPipeline::CFileState {
    std::string handle;
    size_t writesWaiting = 0;
    bool refused = false;
};

CSftpPipeline::~CSftpPipeline()
{
    Disconnect();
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
        char* message = nullptr;
        libssh2_session_last_error(Session(m_session), &message, nullptr, 0);
        if (message && *message)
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

    std::string init;
    PutU32(init, 5);
    init += char(FXP_INIT);
    PutU32(init, 3);
    m_out = init;
    m_outSent = 0;
    m_in.clear();
    std::string packet;
    while (!NextPacket(packet)) {
        bool moved = false;
        if (!Pump(moved))
            return false;
        if (!moved && !Wait(keepGoing))
            return false;
    }
    CReader reader(packet);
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
    m_out.clear();
    m_outSent = 0;
    m_in.clear();
}

uint32_t CSftpPipeline::Queue(uint8_t type, const std::string& body)
{
    const uint32_t id = m_nextId++;
    PutU32(m_out, uint32_t(body.size() + 5));
    m_out += char(type);
    PutU32(m_out, id);
    m_out += body;
    return id;
}

bool CSftpPipeline::Pump(bool& moved)
{
    moved = false;
    LIBSSH2_CHANNEL* channel = Channel(m_channel);
    while (m_outSent < m_out.size()) {
        const ssize_t wrote = libssh2_channel_write(channel, m_out.data() + m_outSent, m_out.size() - m_outSent);
        if (wrote == LIBSSH2_ERROR_EAGAIN)
            break;
        if (wrote < 0)
            return Fail("the connection failed while sending");
        m_outSent += static_cast<size_t>(wrote);
        moved = moved || wrote > 0;
        if (wrote == 0)
            break;
    }
    if (m_outSent == m_out.size()) {
        m_out.clear();
        m_outSent = 0;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = libssh2_channel_read(channel, buffer, sizeof(buffer));
        if (got == LIBSSH2_ERROR_EAGAIN)
            break;
        if (got < 0)
            return Fail("the connection failed while receiving");
        if (got == 0) {
            if (libssh2_channel_eof(channel))
                return Fail("the server closed the SFTP channel");
            break;
        }
        m_in.append(buffer, static_cast<size_t>(got));
        moved = true;
    }
    if (moved)
        m_lastActivity = NowMs();
    return true;
}

bool CSftpPipeline::NextPacket(std::string& packet)
{
    if (m_in.size() < 4)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_in.data());
    const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if (length == 0 || length > kMaxPacketBytes || m_in.size() - 4 < length)
        return false;
    packet = m_in.substr(4, length);
    m_in.erase(0, 4 + size_t(length));
    return true;
}

CSftpPipeline::EResult CSftpPipeline::Send(std::vector<CSftpUpload>& files, const KeepGoing& keepGoing)
{
    if (!m_channel) {
        m_lastError = "not connected";
        return EResult::BROKEN;
    }
    std::unordered_map<uint32_t, CRequest> pending;
    std::vector<CFileState> states(files.size());
    auto queueClose = [&](size_t index) {
        std::string body;
        PutString(body, states[index].handle);
        pending[Queue(FXP_CLOSE, body)] = CRequest{CRequest::CLOSE, index};
    };
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].stored = false;
        files[i].status = 0;
        std::string body;
        PutString(body, files[i].path);
        PutU32(body, FXF_WRITE | FXF_CREAT | FXF_TRUNC);
        PutU32(body, ATTR_PERMISSIONS);
        PutU32(body, uint32_t(files[i].mode));
        pending[Queue(FXP_OPEN, body)] = CRequest{CRequest::OPEN, i};
    }
    m_lastActivity = NowMs();
    while (!pending.empty()) {
        if (keepGoing && !keepGoing()) {
            m_lastError = "stopped";
            Disconnect();
            return EResult::STOPPED;
        }
        bool moved = false;
        if (!Pump(moved))
            return EResult::BROKEN;
        std::string packet;
        while (NextPacket(packet)) {
            CReader reader(packet);
            uint8_t type = 0;
            uint32_t id = 0;
            reader.U8(type);
            reader.U32(id);
            auto at = pending.find(id);
            if (!reader.Ok() || at == pending.end()) {
                Fail("the server answered a request that was not sent");
                return EResult::BROKEN;
            }
            const CRequest request = at->second;
            pending.erase(at);
            CSftpUpload& file = files[request.file];
            CFileState& state = states[request.file];
            uint32_t status = FX_FAILURE;
            std::string handle;
            if (type == FXP_HANDLE && request.kind == CRequest::OPEN && reader.String(handle)) {
                state.handle = handle;
                const std::string& data = *file.data;
                for (size_t offset = 0; offset < data.size(); offset += kWriteBytes) {
                    const size_t length = std::min(kWriteBytes, data.size() - offset);
                    std::string body;
                    PutString(body, handle);
                    PutU64(body, offset);
                    PutString(body, data.data() + offset, length);
                    pending[Queue(FXP_WRITE, body)] = CRequest{CRequest::WRITE, request.file};
                    ++state.writesWaiting;
                }
                if (state.writesWaiting == 0)
                    queueClose(request.file);
                continue;
            }
            if (type != FXP_STATUS || !reader.U32(status)) {
                Fail("the server's answer could not be read");
                return EResult::BROKEN;
            }
            if (status != FX_OK && !state.refused) {
                state.refused = true;
                file.status = status;
            }
            if (request.kind == CRequest::WRITE && --state.writesWaiting == 0)
                queueClose(request.file);
            else if (request.kind == CRequest::CLOSE)
                file.stored = !state.refused;
        }
        if (pending.empty())
            break;
        if (!moved) {
            if (NowMs() - m_lastActivity > kStallSeconds * 1000) {
                Fail("the transfer stalled");
                return EResult::BROKEN;
            }
            // keepGoing was asked above; the wait itself only ends early.
            Wait(nullptr);
        }
    }
    for (const CSftpUpload& file : files)
        if (!file.stored)
            return EResult::REFUSED;
    return EResult::SENT;
}
