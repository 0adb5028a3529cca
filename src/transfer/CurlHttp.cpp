// HTTP and HTTPS requests: the helper scripts on the user's web server, the
// maker's download site and the error report.
#include "transfer/CurlManager.h"

#include "platform/Encoding.h"
#include "transfer/CurlHooks.h"

// Builds the request's header list in m_headers, which EndOperation frees and sets back to null,
// so each operation starts with an empty list. A JSON body adds its content type, and
// m_requestHeader adds one caller-set line. The list is passed to libcurl only when at least one
// line was added.
void CCurlManager::SetHttpHeaders(CURL* curl, bool json)
{
    if (json)
        m_headers = curl_slist_append(m_headers, "Content-Type: application/json");
    if (!m_requestHeader.empty())
        m_headers = curl_slist_append(m_headers, m_requestHeader.c_str());
    if (m_headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers);
}

// One HTTP(S) request whose reply is kept in m_body. Transfer::Command gives it the one-minute
// overall timeout from SetCommonOptions, not stall detection. out is written only on CURLE_OK. The
// result comes from EndOperation, which also frees this operation's handle.
int CCurlManager::HttpRequest(const wxString& url, wxString& out, bool retry, const wxString& jsonBody)
{
    CURL* curl = BeginOperation(false);
    if (!curl)
        return m_lastResult;
    m_body.clear();
    SetCommonOptions(curl, url, -1, Transfer::Command, true);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // libcurl does not copy CURLOPT_POSTFIELDS, so this UTF-8 copy must stay alive until
    // PerformHttp returns. The explicit size sends the exact byte count.
    std::string post;
    if (!jsonBody.empty()) {
        const wxScopedCharBuffer utf8 = jsonBody.utf8_str();
        post.assign(utf8.data(), utf8.length());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.size()));
    }
    SetHttpHeaders(curl, !jsonBody.empty());
    // Set after SetCommonOptions, because BeginOperation clears it for every operation.
    m_offerTrust = true;
    PerformHttp(curl, retry);
    if (m_lastResult == CURLE_OK)
        out = m_body;
    return EndOperation(curl, false);
}

// Shared body of HttpDownload and HttpFetch. Transfer::Data uses stall detection instead of an
// overall timeout, so a slow but moving download is not cut off. With keepHandle the persistent
// handle is reset, not freed. A non-null contentLength is filled by the Header hook from the
// reply.
int CCurlManager::HttpTransfer(const wxString& url, CCurlProgress* progress, wxString& out, bool keepHandle,
                               const wxString& jsonBody, int* contentLength, bool activityOnly, bool retry)
{
    CURL* curl = BeginOperation(keepHandle);
    if (!curl)
        return m_lastResult;
    m_body.clear();
    m_rawBody.clear();
    m_progress = progress;
    SetCommonOptions(curl, url, -1, Transfer::Data, true);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    m_contentLength = contentLength;
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CCurlHooks::Header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // Must come after SetCommonOptions, which set the default stall time of kStallSeconds.
    if (m_httpStallSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_httpStallSeconds));
    std::string post;
    if (!jsonBody.empty()) {
        const wxScopedCharBuffer utf8 = jsonBody.utf8_str();
        post.assign(utf8.data(), utf8.length());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.size()));
    }
    SetHttpHeaders(curl, !jsonBody.empty());
    if (progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        // The Activity hook reports only that data moved. It ignores the byte counts and never
        // aborts the transfer.
        if (activityOnly)
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CCurlHooks::Activity);
        else
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CCurlHooks::Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }
    // An empty string makes libcurl offer every encoding it supports and decode the reply itself.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    m_offerTrust = true;
    PerformHttp(curl, retry);
    if (m_lastResult == CURLE_OK)
        out = m_body;
    return EndOperation(curl, keepHandle);
}

int CCurlManager::HttpDownload(const wxString& url, CCurlProgress* progress, wxString& out, bool keepHandle,
                               const wxString& jsonBody, int& contentLength)
{
    // A download always retries and always asks for the length.
    return HttpTransfer(url, progress, out, keepHandle, jsonBody, &contentLength, false, true);
}

int CCurlManager::HttpFetch(const wxString& url, CCurlProgress* progress, wxString& out, bool keepHandle,
                            const wxString& jsonBody, bool activityOnly, bool retry)
{
    // A fetch does not ask for the length, and the caller chooses retries.
    return HttpTransfer(url, progress, out, keepHandle, jsonBody, nullptr, activityOnly, retry);
}

// Sets its own options instead of calling SetCommonOptions, so it gets no FTP TLS handling, no
// stall detection and no update of m_host. It uses a fixed 60-second limit and a single Perform
// without retry. A failed init returns CURLE_FAILED_INIT directly.
int CCurlManager::HttpPostForm(const wxString& url, const wxString& body, wxString& out)
{
    CURL* curl = BeginOperation(false);
    if (!curl)
        return CURLE_FAILED_INIT;
    m_body.clear();
    const wxScopedCharBuffer utf8 = body.utf8_str();
    const std::string post(utf8.data(), utf8.length());
    m_url = ToAnsi(url);
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    SetMakerCertificateAuthority(curl);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // COPYPOSTFIELDS makes libcurl copy the body, so the local post string may go before the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, post.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CCurlHooks::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
    Perform(curl, false);
    if (m_lastResult == CURLE_OK)
        out = m_body;
    return EndOperation(curl, false);
}
