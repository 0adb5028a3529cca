/*
 * Runs every libcurl operation of one transfer session, keeping the state from one operation to
 * the next. Each operation follows the same order. BeginOperation resets the per-operation fields
 * and picks a handle. SetCommonOptions and the method's own options configure it. Perform runs
 * RunTransfer with retries, then the FTP TLS and certificate follow-ups. EndOperation frees the
 * lists and either resets or frees the handle. The static hooks get the session through their
 * void* argument: they fill m_rawBody, serve uploads from a feeder or m_uploadData, collect reply
 * headers and report progress. Active mode, path quoting and the upload file method are
 * process-wide globals read by every session.
 */
#include "transfer/CurlManager.h"

#include "platform/Encoding.h"
#include "transfer/CurlHooks.h"
#include "transfer/RetryPolicy.h"
#include "transfer/TransferErrorText.h"
#include "transfer/TrustStore.h"
#include "transfer/UrlEscaping.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace
{

// Set by GlobalInit and cleared by GlobalCleanup, so repeated calls of either do nothing.
bool g_libraryReady = false;
bool g_activeMode = false;
bool g_quotePaths = true;
// Only uploads use this; every other operation keeps the MULTICWD that SetCommonOptions sets.
long g_uploadFileMethod = CURLFTPMETHOD_MULTICWD;

// libcurl's stall detection for data transfers: fewer than one byte per
// second for a minute ends the transfer, however long the file takes.
const long kStallBytesPerSecond = 1;
const long kStallSeconds = 60;
// Commands, listings and small requests still end after a minute.
const long kCommandSeconds = 60;
// 1048576 bytes, used instead of 65536 when the URL starts with "sftp:".
const long kSftpUploadBuffer = 1024 * 1024;

std::string SchemeOf(const std::string& url)
{
    const size_t colon = url.find("://");
    if (colon == std::string::npos)
        return std::string();
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// libcurl keeps no response code for SFTP; the status of a failed request
// shows in its error text ("... (2/-31)" or the status's own words) or, less
// precisely, in the result it was mapped to.
long SftpStatusOf(int result, const std::string& detail)
{
    // Takes the number between the last "(" and the last "/-". For "failed (2/-31)" the number is
    // "2", so the status is 2. Anything that is not all digits falls through to the text table.
    const size_t close = detail.rfind("/-");
    const size_t open = detail.rfind('(', close);
    if (close != std::string::npos && open != std::string::npos) {
        const std::string number = detail.substr(open + 1, close - open - 1);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            return atol(number.c_str());
    }
    static const struct {
        const char* text;
        long status;
    } texts[] = {
        {"No such file or directory", 2},
        {"Permission denied", 3},
        {"Operation failed", 4},
        {"Bad message", 5},
        {"Not connected", 6},
        {"Connection to SFTP server lost", 7},
        {"not supported", 8},
        {"Invalid handle", 9},
        {"File already exists", 11},
        {"write protected", 12},
        {"No media", 13},
        {"Disk full", 14},
        {"quota exceeded", 15},
        {"Unknown principle", 16},
        {"lock conflict", 17},
        {"Directory not empty", 18},
        {"Not a directory", 19},
        {"Invalid filename", 20},
        {"Link points to itself", 21},
    };
    // The first entry whose text appears anywhere in the detail wins.
    for (const auto& entry : texts) {
        if (detail.find(entry.text) != std::string::npos)
            return entry.status;
    }
    // Last resort: the result libcurl mapped the status to. 0 means no status is known.
    switch (result) {
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return 2;
    case CURLE_REMOTE_ACCESS_DENIED:
        return 3;
    case CURLE_REMOTE_DISK_FULL:
        return 14;
    case CURLE_REMOTE_FILE_EXISTS:
        return 11;
    default:
        return 0;
    }
}

} // namespace

// Returning fewer bytes than given makes libcurl end the transfer with CURLE_WRITE_ERROR.
// m_bodyTooLarge then lets NoteFailure explain it. The clear and shrink free what was buffered at
// once.
size_t CCurlHooks::Write(char* data, size_t size, size_t count, void* self)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    const size_t bytes = size * count;
    // Replies, listings and downloads are held in memory: a server that
    // never stops sending cannot take all of it.
    if (session->m_rawBody.size() + bytes > CCurlManager::kMaxBodyBytes) {
        session->m_rawBody.clear();
        session->m_rawBody.shrink_to_fit();
        session->m_bodyTooLarge = true;
        return 0;
    }
    session->m_rawBody.append(data, bytes);
    return bytes;
}

size_t CCurlHooks::Read(char* buffer, size_t size, size_t count, void* self)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    size_t delivered = 0;
    if (session->m_feeder) {
        delivered = session->m_feeder->Read(buffer, size, count);
        // These sentinel values are passed to libcurl untouched and not counted as bytes sent.
        if (delivered == CURL_READFUNC_ABORT || delivered == CURL_READFUNC_PAUSE)
            return delivered;
    } else {
        // Buffer uploads resume from m_uploadOffset, which Perform sets back to 0 for each
        // attempt. With 10 bytes, offset 8 and room for 16384, the hook delivers 2 bytes, and the
        // next call delivers 0, which ends the data.
        const size_t left = session->m_uploadData.size() - session->m_uploadOffset;
        delivered = size * count < left ? size * count : left;
        memcpy(buffer, session->m_uploadData.data() + session->m_uploadOffset, delivered);
        session->m_uploadOffset += delivered;
    }
    // Perform uses this count to tell whether a feeder has already handed out data in this
    // attempt.
    session->m_attemptBytes += delivered;
    return delivered;
}

// Keeps at most 200 header lines of the final reply. The length is parsed only when the operation
// asked for it.
size_t CCurlHooks::Header(char* data, size_t size, size_t count, void* self)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    const size_t bytes = size * count;
    std::string line(data, bytes);
    // A status line starts a new reply (after a redirect or a 100 Continue):
    // only the final reply's headers count.
    if (line.compare(0, 5, "HTTP/") == 0)
        session->m_replyHeaders.clear();
    else if (session->m_replyHeaders.size() < 200)
        session->m_replyHeaders.push_back(line);
    if (!session->m_contentLength)
        return bytes;
    std::string lower = line;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The search runs on a lower-cased copy, so any capitalization matches. The value is taken
    // after the last space: "Content-Length: 5120\r\n" loses its line end and gives 5120. A later
    // reply's header overwrites an earlier one.
    if (lower.find("content-length: ") == std::string::npos)
        return bytes;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const size_t space = line.rfind(' ');
    *session->m_contentLength = atoi(line.c_str() + space + 1);
    return bytes;
}

// A nonzero return from libcurl's transfer-info hook aborts the transfer with
// CURLE_ABORTED_BY_CALLBACK. Here that happens when OnProgress answers true.
int CCurlHooks::Progress(void* self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                         curl_off_t uploadNow)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    if (!session->m_progress)
        return 0;
    const bool abort = session->m_progress->OnProgress(
        static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
        static_cast<double>(uploadTotal), static_cast<double>(uploadNow), session->m_progressName,
        session->m_progressIndex, session->m_progressCount);
    return abort ? 1 : 0;
}

int CCurlHooks::Activity(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    CCurlManager* session = static_cast<CCurlManager*>(self);
    if (session->m_progress)
        session->m_progress->OnActivity(false);
    return 0;
}

// Only a session opened with a handle can run keepHandle operations. Without one,
// BeginOperation(true) fails with CURLE_BAD_FUNCTION_ARGUMENT.
CCurlManager::CCurlManager(bool openHandle)
{
    if (openHandle)
        OpenHandle();
}

CCurlManager::~CCurlManager()
{
    CloseHandle();
}

// If curl_global_init fails, the flag stays false, so a later call tries again.
bool CCurlManager::GlobalInit()
{
    if (g_libraryReady)
        return true;
    CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
    if (rc != CURLE_OK)
        return false;
    g_libraryReady = true;
    return true;
}

void CCurlManager::GlobalCleanup()
{
    if (!g_libraryReady)
        return;
    curl_global_cleanup();
    g_libraryReady = false;
}

// Returns the previous mode, so a caller can switch temporarily and restore it.
bool CCurlManager::SetActiveMode(bool active)
{
    const bool previous = g_activeMode;
    g_activeMode = active;
    return previous;
}

bool CCurlManager::IsActiveMode()
{
    return g_activeMode;
}

void CCurlManager::SetQuotePaths(bool quote)
{
    g_quotePaths = quote;
}

bool CCurlManager::GetQuotePaths()
{
    return g_quotePaths;
}

void CCurlManager::SetUploadFileMethod(long method)
{
    g_uploadFileMethod = method;
}

long CCurlManager::GetUploadFileMethod()
{
    return g_uploadFileMethod;
}

// A negative mode is never passed to libcurl, so the server's default applies.
void CCurlManager::SetCreationModes(int fileMode, int folderMode)
{
    m_newFileMode = fileMode;
    m_newFolderMode = folderMode;
}

bool CCurlManager::OpenHandle()
{
    if (m_handle)
        return true;
    m_handle = curl_easy_init();
    return m_handle != nullptr;
}

// The multi handle holds the persistent handle's connection cache (see RunTransfer), so both are
// closed together.
void CCurlManager::CloseHandle()
{
    if (m_handle) {
        curl_easy_cleanup(m_handle);
        m_handle = nullptr;
    }
    if (m_multi) {
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
}

void CCurlManager::SetProgressInfo(const wxString& name, int index, int count)
{
    m_progressName = name;
    m_progressIndex = index;
    m_progressCount = count;
}

// Clears the state left by the previous operation. With keepHandle it returns the persistent
// handle, or null with CURLE_BAD_FUNCTION_ARGUMENT set. Otherwise it returns a new handle owned by
// this operation. EndOperation must receive the same keepHandle value.
CURL* CCurlManager::BeginOperation(bool keepHandle)
{
    m_lastErrorText.clear();
    m_errorBuffer[0] = '\0';
    m_bodyTooLarge = false;
    m_hostKeyRefused = false;
    m_attemptBytes = 0;
    m_contentLength = nullptr;
    m_replyHeaders.clear();
    m_offerTrust = false;
    m_ftpTls = false;
    if (keepHandle) {
        if (!m_handle) {
            m_lastResult = CURLE_BAD_FUNCTION_ARGUMENT;
            m_lastResponse = 0;
        }
        return m_handle;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        m_lastResult = CURLE_FAILED_INIT;
        m_lastResponse = 0;
    }
    return curl;
}

// curl_easy_reset drops the options but keeps live connections, so the next keepHandle operation
// can reuse them. Returns the result that Perform or the caller recorded.
int CCurlManager::EndOperation(CURL* curl, bool keepHandle)
{
    if (curl) {
        if (keepHandle)
            curl_easy_reset(curl);
        else
            curl_easy_cleanup(curl);
    }
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    curl_slist_free_all(m_quote);
    m_quote = nullptr;
    m_feeder = nullptr;
    m_progress = nullptr;
    m_contentLength = nullptr;
    m_uploadData.clear();
    return m_lastResult;
}

// Fills m_url, m_host, m_hostPort and m_https from the URL. A port of -1 keeps the URL's own port,
// 0 uses the account's port, and any other value is used as given.
bool CCurlManager::SetCommonOptions(CURL* curl, const wxString& url, int port, Transfer kind, bool http)
{
    m_url = ToAnsi(url);
    m_host.clear();
    m_hostPort.clear();
    const std::string scheme = SchemeOf(m_url);
    m_https = scheme == "https";

    CURLU* parsed = curl_url();
    if (parsed) {
        // CURLU_NON_SUPPORT_SCHEME lets the host be parsed even when this libcurl build lacks the
        // scheme.
        CURLUcode uc = curl_url_set(parsed, CURLUPART_URL, m_url.c_str(), CURLU_NON_SUPPORT_SCHEME);
        if (uc == CURLUE_OK) {
            char* host = nullptr;
            uc = curl_url_get(parsed, CURLUPART_HOST, &host, 0);
            if (uc == CURLUE_OK && host) {
                m_host = host;
                curl_free(host);
            }
            char* portText = nullptr;
            uc = curl_url_get(parsed, CURLUPART_PORT, &portText, 0);
            m_hostPort = m_host;
            if (uc == CURLUE_OK && portText) {
                m_hostPort += std::string(":") + portText;
                curl_free(portText);
            }
        }
        curl_url_cleanup(parsed);
    }

    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Each operation speaks only the protocol it needs; redirects, which
    // only HTTP callers may follow, never leave HTTP(S).
    const char* protocols = http ? "http,https" : (scheme == "sftp" ? "sftp" : "ftp");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    SetMakerCertificateAuthority(curl);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_responseTimeout));
    // Data transfers end only on a stall. Commands and listings end after kCommandSeconds in
    // total.
    if (kind == Transfer::Data) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    } else {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, kCommandSeconds);
    }
    long portInUse = 0;
    if (port != -1) {
        const long value = port != 0 ? port : GetAccountRecord().port;
        curl_easy_setopt(curl, CURLOPT_PORT, value);
        portInUse = value;
    }
    if (scheme == "ftp") {
        // With no explicit port, the URL's own port is read from m_hostPort: "h:2121" is longer
        // than "h", so portInUse becomes 2121. If it stays 0, SetFtpTlsOptions uses port 21.
        if (portInUse == 0 && m_hostPort.size() > m_host.size())
            portInUse = atol(m_hostPort.c_str() + m_host.size() + 1);
        SetFtpTlsOptions(curl, portInUse);
    }
    if (scheme == "sftp") {
        SetSshOptions(curl);
        if (m_newFileMode >= 0)
            curl_easy_setopt(curl, CURLOPT_NEW_FILE_PERMS, static_cast<long>(m_newFileMode));
        if (m_newFolderMode >= 0)
            curl_easy_setopt(curl, CURLOPT_NEW_DIRECTORY_PERMS, static_cast<long>(m_newFolderMode));
    }
    // "-" tells libcurl to use the default address for active mode. It is set for every scheme,
    // but only FTP uses it.
    if (g_activeMode)
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    return true;
}

// The HostKey hook receives this session, so it can judge a server key that the known-hosts file
// does not accept.
void CCurlManager::SetSshOptions(CURL* curl)
{
    m_knownHosts = GetKnownHostsPath();
    curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, m_knownHosts.c_str());
    curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, &CCurlHooks::HostKey);
    curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, this);
}

// Runs one operation. A retried operation gets up to kTransferAttempts attempts, each starting
// from scratch. Afterwards the FTP follow-ups may run the whole operation once more. It ends with
// m_body and, on failure, the error text.
void CCurlManager::Perform(CURL* curl, bool retry)
{
    // The operation is refused before any connection when TLS is required but active mode cannot
    // protect the data connections.
    if (m_ftpTls && RefuseUnprotectedData()) {
        m_rawBody.clear();
        m_body.clear();
        return;
    }
    const int attempts = retry ? kTransferAttempts : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // A retry opens a new connection instead of reusing the cached one that may have failed.
        if (attempt > 1)
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        // Every attempt starts from the first byte, of the reply and of a
        // buffer upload alike.
        m_uploadOffset = 0;
        m_attemptBytes = 0;
        m_rawBody.clear();
        m_replyHeaders.clear();
        m_errorBuffer[0] = '\0';
        m_bodyTooLarge = false;
        m_hostKeyRefused = false;
        const CURLcode rc = static_cast<CURLcode>(RunTransfer(curl));
        long response = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
        m_lastResult = rc;
        m_lastResponse = response;
        // The checks run in this order: last attempt, final result, abort, and a feeder that
        // cannot restart.
        if (attempt == attempts)
            break;
        if (IsFinalTransferResult(m_lastResult, m_lastResponse))
            break;
        if (m_feeder && m_feeder->IsAborted())
            break;
        // A feeder cannot rewind: once it handed out data, another attempt
        // would store the rest of the file as if it were the whole.
        if (m_feeder && m_attemptBytes > 0 && !m_feeder->Restart())
            break;
        // Asking the same server again changes nothing about its identity,
        // nor about its offer of TLS.
        if (m_hostKeyRefused || rc == CURLE_PEER_FAILED_VERIFICATION ||
            rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH || rc == CURLE_SSL_CACERT_BADFILE ||
            rc == CURLE_USE_SSL_FAILED)
            break;
        // A short pause before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m_ftpTls) {
        if (m_authAccepted)
            NoteTlsOffered();
        // The handshake, and a refused AUTH, fail before any data is read,
        // so a trusted certificate or an allowed plain login lets the same
        // operation run again from the start.
        const bool unread = !m_feeder || m_attemptBytes == 0;
        // Certificate trust is tried first, and a missing TLS offer is answered only if that does
        // not apply. The nested call runs with m_ftpTls false, so it skips the refusal check and
        // these follow-ups and cannot ask again. It still sets m_body and the error text itself,
        // which is why this call returns at once.
        if (unread && (TrustFtpCertificate(curl) || AnswerMissingTls(curl))) {
            m_ftpTls = false;
            Perform(curl, retry);
            m_ftpTls = true;
            return;
        }
        if (m_plainLogin)
            NotePlainLogin();
    }
    // Runs after every attempt and follow-up, so m_body always holds the last attempt's reply.
    m_body = FromAnsi(m_rawBody);
    if (m_lastResult != CURLE_OK)
        NoteFailure();
}

// Runs the transfer through a multi handle so that m_cancel is checked between polls. If no multi
// handle can be made or joined, it falls back to curl_easy_perform, which never checks that flag.
int CCurlManager::RunTransfer(CURL* curl)
{
    // The session's multi handle keeps the connection cache: the persistent
    // handle's connection lives there between operations; an operation with
    // its own handle gets a multi handle of its own, closed with it.
    const bool persistent = curl == m_handle;
    CURLM* multi = persistent ? m_multi : curl_multi_init();
    if (persistent && !multi) {
        m_multi = curl_multi_init();
        multi = m_multi;
    }
    if (!multi)
        return curl_easy_perform(curl);
    CURLMcode mc = curl_multi_add_handle(multi, curl);
    if (mc != CURLM_OK) {
        if (!persistent)
            curl_multi_cleanup(multi);
        return curl_easy_perform(curl);
    }
    // libcurl 7.88 sometimes waits for its one-second check before it opens
    // an FTP data connection, as if it had no socket to watch; polling in
    // short steps keeps a many-file upload from paying that second per file.
    const int kPollMilliseconds = 10;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running) {
        // Checked about every 10 ms, so cancelling takes effect without waiting for libcurl's own
        // timeouts.
        if (m_cancel && m_cancel->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            // A multi-handle failure has no easy-handle code of its own; it is reported as
            // CURLE_OUT_OF_MEMORY.
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (!running)
            break;
        mc = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
        if (mc != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // The handle's done message carries its real result. Without one, the value set above is kept:
    // CURLE_OK, or the cancel or poll failure.
    int left = 0;
    CURLMsg* message = curl_multi_info_read(multi, &left);
    while (message) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;
        message = curl_multi_info_read(multi, &left);
    }
    // The handle must leave the multi handle before it is reset or freed, and before a multi
    // handle of its own is cleaned up.
    curl_multi_remove_handle(multi, curl);
    if (!persistent)
        curl_multi_cleanup(multi);
    return result;
}

// For SFTP, which has no response code, it fills m_lastResponse from the error text. A refusal
// text written by the trust or TLS checks is kept as it is.
void CCurlManager::NoteFailure()
{
    if (m_lastResponse == 0 && SchemeOf(m_url) == "sftp")
        m_lastResponse = SftpStatusOf(m_lastResult, m_errorBuffer);
    if (m_hostKeyRefused && !m_lastErrorText.empty())
        return;
    wxString text = wxString::FromUTF8(curl_easy_strerror(static_cast<CURLcode>(m_lastResult)));
    wxString detail = wxString::FromUTF8(m_errorBuffer);
    // Shifting right by 20 turns bytes into whole megabytes (1048576 bytes each).
    if (m_bodyTooLarge && m_lastResult == CURLE_WRITE_ERROR)
        detail = wxString::Format("the server sent more than %zu MB", kMaxBodyBytes >> 20);
    if (!detail.empty() && detail != text)
        text += ": " + detail;
    // The text can contain the URL, so its password is masked before the text is shown.
    m_lastErrorText = MaskUrlPassword(text);
}

// Compares names without regard to case, and only when the colon comes right after the name. The
// value is trimmed of spaces, tabs and line ends: "Content-Type:  text/html\r\n" gives
// "text/html". An absent header gives an empty string.
std::string CCurlManager::GetReplyHeader(const std::string& name) const
{
    std::string wanted = name;
    for (char& c : wanted)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const std::string& line : m_replyHeaders) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon != wanted.size())
            continue;
        std::string key = line.substr(0, colon);
        for (char& c : key)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (key != wanted)
            continue;
        const size_t first = line.find_first_not_of(" \t", colon + 1);
        if (first == std::string::npos)
            return std::string();
        const size_t last = line.find_last_not_of(" \t\r\n");
        return line.substr(first, last - first + 1);
    }
    return std::string();
}

wxString CCurlManager::GetLastErrorText() const
{
    if (!m_lastErrorText.empty())
        return m_lastErrorText;
    return wxString::FromUTF8(curl_easy_strerror(static_cast<CURLcode>(m_lastResult)));
}

// Interprets m_lastResponse according to the account's protocol.
wxString CCurlManager::RemoteErrorText() const
{
    return RemoteErrorTextFor(GetAccountRecord().protocol, m_lastResponse);
}

// Uploads from a feeder with retries. A size of -1 leaves the length unknown to libcurl. Progress
// is reported as 0 of size before connecting, and an abort at that point sends nothing. On success
// a final size-of-size report follows.
int CCurlManager::UploadFromFeeder(const wxString& url, CCurlFeeder* feeder, CCurlProgress* progress,
                                   int size, bool keepHandle, int port)
{
    CURL* curl = BeginOperation(keepHandle);
    if (!curl)
        return m_lastResult;
    m_feeder = feeder;
    m_progress = progress;
    SetCommonOptions(curl, url, port, Transfer::Data, false);
    // Must come after SetCommonOptions, which sets MULTICWD for every operation.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, g_uploadFileMethod);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Over SFTP the data of one read is all that is in flight: 64 KB a
    // round trip held a large file to a few MB/s on a server far away.
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, url.StartsWith("sftp:") ? kSftpUploadBuffer : 65536L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CCurlHooks::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    if (size != -1)
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    if (progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CCurlHooks::Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }
    // The feeder path never reads m_uploadOffset; Perform resets it for each attempt anyway.
    m_uploadOffset = 0;
    bool abort = false;
    if (progress)
        abort = progress->OnProgress(0, 0, size, 0, m_progressName, m_progressIndex, m_progressCount);
    if (abort) {
        m_lastResult = CURLE_ABORTED_BY_CALLBACK;
        m_lastResponse = 0;
        NoteFailure();
    } else {
        Perform(curl, true);
        if (m_lastResult == CURLE_OK && progress)
            progress->OnProgress(0, 0, size, size, m_progressName, m_progressIndex, m_progressCount);
    }
    return EndOperation(curl, keepHandle);
}

// Copies at most length bytes into m_uploadData, and EndOperation clears them. A negative or
// too-large length is clamped: length 20 with 10 bytes of data sends 10.
int CCurlManager::UploadBuffer(const wxString& url, const std::string& data, int length, bool retry,
                               bool keepHandle, int port)
{
    CURL* curl = BeginOperation(keepHandle);
    if (!curl)
        return m_lastResult;
    if (length < 0 || static_cast<size_t>(length) > data.size())
        length = static_cast<int>(data.size());
    m_uploadData.assign(data, 0, static_cast<size_t>(length));
    SetCommonOptions(curl, url, port, Transfer::Data, false);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, g_uploadFileMethod);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Over SFTP the data of one read is all that is in flight: 64 KB a
    // round trip held a large file to a few MB/s on a server far away.
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, url.StartsWith("sftp:") ? kSftpUploadBuffer : 65536L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CCurlHooks::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
    m_uploadOffset = 0;
    Perform(curl, retry);
    return EndOperation(curl, keepHandle);
}

int CCurlManager::UploadBuffer(const wxString& url, const std::string& data, bool keepHandle, int port)
{
    // Sends all of data with retries.
    return UploadBuffer(url, data, static_cast<int>(data.size()), true, keepHandle, port);
}

// A URL ending in "/" is a listing, with the one-minute command timeout; anything else is a
// download with stall detection. A timeout other than -1 replaces both limits. There are no
// retries.
int CCurlManager::Fetch(const wxString& url, wxString& out, int timeout, bool keepHandle, int port)
{
    CURL* curl = BeginOperation(keepHandle);
    if (!curl)
        return m_lastResult;
    const Transfer kind = url.EndsWith("/") ? Transfer::Command : Transfer::Data;
    SetCommonOptions(curl, url, port, kind, false);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    if (timeout != -1)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout));
    Perform(curl, false);
    if (m_lastResult == CURLE_OK)
        out = m_body;
    return EndOperation(curl, keepHandle);
}
