#pragma once
// One transfer session over FTP, SFTP or HTTP(S): the only place that talks to
// libcurl. A session is used by one thread at a time; it runs one operation at
// a time and keeps the reply body, the result and the server's last response
// code of the last one.
#include "state/AccountRecord.h"
#include "transfer/CurlFeeder.h"
#include "transfer/CurlProgress.h"

#include <atomic>
#include <string>
#include <vector>
#include <wx/string.h>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

class CCurlManager
{
  public:
    // openHandle: open a persistent handle at once, so that operations called
    // with keepHandle reuse it and its open connection.
    explicit CCurlManager(bool openHandle = false);
    virtual ~CCurlManager();
    CCurlManager(const CCurlManager&) = delete;
    CCurlManager& operator=(const CCurlManager&) = delete;

    // Once per process, on the main thread, before any other thread starts.
    static bool GlobalInit();
    static void GlobalCleanup();
    // FTP active mode for every later transfer of the process; answers the
    // previous value. Written only while no upload runs.
    static bool SetActiveMode(bool active);
    static bool IsActiveMode();
    // Whether "SITE chmod" puts the path in double quotes (on at start).
    static void SetQuotePaths(bool quote);
    static bool GetQuotePaths();
    // FTP: TLS is always asked for (AUTH TLS, protected data connections).
    // A server that offered it before must offer it again, one seen for the
    // first time without it is asked about (CTrustPrompt::AskPlainFtpLogin),
    // both before the login is sent. When required, a server without TLS is
    // refused before the login, and so is active mode where libcurl cannot
    // protect its data connections.
    static void SetFtpTlsRequired(bool require);
    static bool IsFtpTlsRequired();
    // Whether this libcurl can encrypt the data connections of active mode.
    static bool FtpActiveModeProtectsData();
    // How an FTP upload names its file (libcurl's CURLFTPMETHOD_*): one CWD
    // per folder at start; the account test switches to the path with STOR
    // itself, or to one CWD, where the server takes it. Commands and listings
    // always change into their folder one level at a time.
    static void SetUploadFileMethod(long method);
    static long GetUploadFileMethod();

    bool OpenHandle();
    void CloseHandle();
    bool HasHandle() const { return m_handle != nullptr; }

    // URL forms of an account (by default the process's account record).
    static wxString GetScheme(const CAccountRecord& account = GetAccountRecord());
    static wxString GetServerUrl(const CAccountRecord& account = GetAccountRecord());
    static wxString GetFolderUrl(bool homeRelative, const CAccountRecord& account = GetAccountRecord());
    static wxString GetHostUrl(const CAccountRecord& account = GetAccountRecord());
    // For display and log lines only: no login, nothing escaped.
    static wxString GetHostPortFolderUrl(const CAccountRecord& account = GetAccountRecord());
    // sftp://U:P@H/~/www/ -> command URL sftp://U:P@H/~ and folder part www/.
    static void SplitSftpUrl(const wxString& folderUrl, wxString& commandUrl, wxString& folderPart);
    // The listing URL that DirectoryExists asks for.
    static wxString DirectoryListingUrl(const wxString& folderUrl, const wxString& path);

    // Operations: each answers the libcurl result, 0 on success. keepHandle
    // uses the persistent handle; port -1 leaves the port to the URL, 0 takes
    // the account's port.
    int UploadFromFeeder(const wxString& url, CCurlFeeder* feeder, CCurlProgress* progress, int size,
                         bool keepHandle, int port = 0);
    int UploadBuffer(const wxString& url, const std::string& data, int length, bool retry, bool keepHandle,
                     int port = 0);
    // Small generated files: always retried.
    int UploadBuffer(const wxString& url, const std::string& data, bool keepHandle = false, int port = 0);
    // A URL that ends with "/" answers the server's directory listing.
    // timeout (seconds) replaces the default limit when it is not -1.
    int Fetch(const wxString& url, wxString& out, int timeout = -1, bool keepHandle = false, int port = 0);
    // 0 when folderUrl + path is a folder that can be listed.
    int DirectoryExists(const wxString& folderUrl, const wxString& path, bool keepHandle = false,
                        int port = 0);
    int MakeDirectory(const wxString& folderUrl, const wxString& path, bool keepHandle = false, int port = 0);
    int RemoveDirectory(const wxString& folderUrl, const wxString& path, bool keepHandle = false,
                        int port = 0);
    int DeleteFile(const wxString& folderUrl, const wxString& path, bool keepHandle = false, int port = 0);
    // Moves a file; over SFTP the new name must not be taken yet.
    int RenameFile(const wxString& folderUrl, const wxString& from, const wxString& to,
                   bool keepHandle = false, int port = 0);
    int ChangePermissions(const wxString& folderUrl, const wxString& path, const std::string& mode,
                          bool keepHandle = false, int port = 0);
    // Sends the commands on the control connection (FTP) or SFTP channel after
    // the empty transfer of url, which must be a folder URL.
    int RunQuoteCommands(const wxString& url, const std::vector<std::string>& commands,
                         bool keepHandle = false, int port = 0);

    // GET, or a POST of jsonBody as application/json when it is not empty.
    int HttpRequest(const wxString& url, wxString& out, bool retry, const wxString& jsonBody = wxString());
    int HttpDownload(const wxString& url, CCurlProgress* progress, wxString& out, bool keepHandle,
                     const wxString& jsonBody, int& contentLength);
    // Downloads and fetches end when no data arrives for the stall limit, not
    // after a fixed time. Without retry the request is sent once, for one
    // that acts on the server (the post-install script).
    int HttpFetch(const wxString& url, CCurlProgress* progress, wxString& out, bool keepHandle,
                  const wxString& jsonBody, bool activityOnly, bool retry = true);
    // How long (seconds) this session's HTTP downloads and fetches may go
    // without data; 0 keeps the common limit.
    void SetHttpStallSeconds(int seconds) { m_httpStallSeconds = seconds; }
    // A header line ("Name: value") every later HTTP(S) request of this
    // session sends; empty sends none. Never logged.
    void SetRequestHeader(const std::string& line) { m_requestHeader = line; }
    // A plain form POST (the error report); never offers certificate trust.
    int HttpPostForm(const wxString& url, const wxString& body, wxString& out);

    // libcurl's English text for the last failure, with its detail; for a
    // refused host key, the host and the fingerprint.
    wxString GetLastErrorText() const;
    // The last failure was a server identity that is not trusted: an SFTP
    // host key or an FTP server's certificate, unknown and declined, or
    // changed, or a web server's pinned certificate that changed; or an FTP
    // connection refused for want of TLS by a rule other than "TLS is
    // required" (it offered TLS before, its plain login was not allowed).
    // GetLastErrorText names it.
    bool HostKeyRefused() const { return m_hostKeyRefused; }
    // Why the server refused the last command or file (translated texts of
    // the last FTP reply or SFTP status, by the account's protocol).
    wxString RemoteErrorText() const;

    // A header of the last HTTP(S) download or fetch's final reply, by name
    // (any case), trimmed; empty when the reply had none.
    std::string GetReplyHeader(const std::string& name) const;

    int GetLastResult() const { return m_lastResult; }
    long GetLastResponse() const { return m_lastResponse; }
    const wxString& GetBody() const { return m_body; }
    const std::string& GetRawBody() const { return m_rawBody; }
    // The most any reply, listing or download may hold.
    static const size_t kMaxBodyBytes = size_t(256) << 20;

    // While *flag is true every operation of this session ends at once with
    // CURLE_ABORTED_BY_CALLBACK; set from another thread to stop a session
    // that waits on a slow server. Null (the default) never cancels.
    void SetCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }
    void SetConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    void SetResponseTimeout(int seconds) { m_responseTimeout = seconds; }
    // Passed unchanged to the progress sink with every report.
    void SetProgressInfo(const wxString& name, int index, int count);
    // SFTP: the modes (0644, 0755) that later uploads and "mkdir" commands of
    // this session ask for; -1 leaves libcurl's own (0644 and 0755).
    void SetCreationModes(int fileMode, int folderMode);

  private:
    enum class Transfer { Command, Data };

    CURL* BeginOperation(bool keepHandle);
    int EndOperation(CURL* curl, bool keepHandle);
    bool SetCommonOptions(CURL* curl, const wxString& url, int port, Transfer kind, bool http);
    void SetSshOptions(CURL* curl);
    void SetMakerCertificateAuthority(CURL* curl);
    void Perform(CURL* curl, bool retry);
    int RunTransfer(CURL* curl);
    void PerformHttp(CURL* curl, bool retry);
    bool OfferCertificateTrust();
    void RefuseChangedCertificate();
    std::string ProbeCertificatePin() const;
    void NoteFailure();
    int RefuseCommand(const std::string& command);
    int HttpTransfer(const wxString& url, CCurlProgress* progress, wxString& out, bool keepHandle,
                     const wxString& jsonBody, int* contentLength, bool activityOnly, bool retry);
    void SetHttpHeaders(CURL* curl, bool json);
    // FTP over TLS (CurlFtpTls.cpp).
    void SetFtpTlsOptions(CURL* curl, long port);
    bool TrustFtpCertificate(CURL* curl);
    bool AnswerMissingTls(CURL* curl);
    bool AllowPlainLogin();
    bool RefuseUnprotectedData();
    void RefuseFtpConnection(const wxString& text);
    void NoteTlsOffered();
    void NotePlainLogin();
    wxString FtpServerName() const;

    // libcurl's hooks, file-local to the session's source files.
    friend struct CCurlHooks;

    const std::atomic<bool>* m_cancel = nullptr;
    CURL* m_handle = nullptr;
    CURLM* m_multi = nullptr;
    wxString m_body;
    std::string m_rawBody;
    bool m_bodyTooLarge = false;
    std::string m_uploadData;
    size_t m_uploadOffset = 0;
    CCurlFeeder* m_feeder = nullptr;
    CCurlProgress* m_progress = nullptr;
    wxString m_lastErrorText;
    int m_connectTimeout = 10;
    int m_httpStallSeconds = 0;
    int m_responseTimeout = 10;
    int m_progressIndex = 0;
    int m_progressCount = 0;
    wxString m_progressName;
    int m_lastResult = 0;
    long m_lastResponse = 0;
    int m_newFileMode = -1;
    int m_newFolderMode = -1;

    // State of the running operation.
    std::string m_url;
    std::string m_host;     // host of m_url, for trust questions
    std::string m_hostPort; // host, with ":port" when not the scheme's default
    bool m_https = false;
    bool m_offerTrust = false;
    size_t m_attemptBytes = 0;
    int* m_contentLength = nullptr;
    std::vector<std::string> m_replyHeaders;
    bool m_hostKeyRefused = false;
    std::string m_knownHosts;
    char m_errorBuffer[256] = {0};
    curl_slist* m_headers = nullptr;
    std::string m_requestHeader;
    curl_slist* m_quote = nullptr;

    // FTP over TLS: the server ("host:port") this session chose for, in
    // which mode and with TLS required or not, its choice (libcurl's
    // CURLUSESSL_*) and pin, and whether its plain login was refused; the
    // running operation's view.
    std::string m_tlsPeer;
    bool m_tlsChosen = false;
    bool m_tlsActiveMode = false;
    bool m_tlsRequired = false;
    long m_useSsl = 0;
    bool m_plainDeclined = false;
    bool m_refuseUnprotected = false;
    std::string m_tlsPin;
    bool m_ftpTls = false;
    long m_tlsPort = 0;
    bool m_authAccepted = false;
    bool m_plainLogin = false;
};
