/*
 * Runs one browser thread. It opens a transfer session, tests the server once and reports the
 * result, then waits on the manager's semaphore and takes requests from its queue until the
 * manager stops. The main thread (id -1) tries passive, active and then passive mode again, and
 * hands the listing it gets to the manager as the home listing; a worker only checks that "/"
 * exists. A listing request is sorted and filtered before it is reported. A creation request
 * reports only failures. Stopping is checked after each slow call, so nothing is reported once a
 * stop has begun.
 */
#include "browser/FTPBrowserThread.h"

#include "browser/FTPBrowserThreadManager.h"
#include "browser/FolderName.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TransferErrorText.h"

#include <algorithm>
#include <atomic>
#include <curl/curl.h>
#include <wx/intl.h>

namespace
{

// Set only at the start of Entry, so it is true only on a thread that is running Entry; the trust
// prompt uses it to route questions.
thread_local bool t_browserThread = false;
// Counts threads that have been constructed and not yet destroyed, not threads that are running;
// Stop deletes each thread after Wait, which brings the count back down.
std::atomic<int> g_liveThreads{0};

// Time limits of the connection test, in seconds, as the attempts go:
// passive, then active (a firewall in the way of passive data connections),
// then passive again with more patience.
const int kFirstAttemptSeconds = 4;
const int kActiveAttemptSeconds = 3;
const int kLastAttemptSeconds = 7;
const int kListingSeconds = 30;
// A worker that cannot connect hands the wake-up on after this pause, so the
// request it leaves queued is served by a thread that can.
const int kHandOnMilliseconds = 250;

// Any protocol other than PROTOCOL_FTP is treated as SFTP here.
bool IsSftp()
{
    return GetAccountRecord().protocol != PROTOCOL_FTP;
}

// Compares the ANSI byte forms of the names, so the order is bytewise in that encoding, not
// wxString's own comparison.
bool ByNameBytes(const CListingEntry& a, const CListingEntry& b)
{
    return ToAnsi(a.name) < ToAnsi(b.name);
}

} // namespace

int CFTPBrowserThreadManager::LiveThreads()
{
    return g_liveThreads;
}

CFTPBrowserThread::CFTPBrowserThread(CFTPBrowserThreadManager& manager, CBrowserThreadListener& sink,
                                     int threadId)
    : wxThread(wxTHREAD_JOINABLE), m_manager(manager), m_sink(sink), m_threadId(threadId)
{
    ++g_liveThreads;
}

CFTPBrowserThread::~CFTPBrowserThread()
{
    --g_liveThreads;
}

bool CFTPBrowserThread::IsBrowserThread()
{
    return t_browserThread;
}

bool CFTPBrowserThread::Stopping() const
{
    return m_manager.IsStopping();
}

wxString CFTPBrowserThread::ServerPhrase() const
{
    return IsSftp() ? _("The SFTP server returned the following response:\n")
                    : _("The FTP server returned the following response:\n");
}

wxThread::ExitCode CFTPBrowserThread::Entry()
{
    // Set before any session call, so a trust question asked during the test below is recognised
    // as coming from a browser thread.
    t_browserThread = true;
    m_session = std::make_unique<CCurlManager>(true);
    // The shared flag lets Stop cancel a transfer that is in progress in this session.
    m_session->SetCancelFlag(&m_manager.CancelFlag());
    wxThread::Sleep(200);
    if (!Stopping()) {
        int code = 0;
        // code receives the transfer result, which selects the failure text.
        m_connected = TestConnection(code);
        // Kept so that the retries in the loop below can report the same text.
        if (!m_connected)
            m_failure = ConnectionFailureText(code);
        if (!Stopping())
            m_sink.ConnectionTested(m_connected, m_connected ? wxString() : m_failure);
    }
    const CFTPBrowserConnection& connection = m_manager.GetConnection();
    for (;;) {
        // Each Post wakes one thread. Queue posts once per request and Stop posts once per thread,
        // so a wake-up can find the queue empty and go round again.
        m_manager.RequestsAvailable().Wait();
        if (Stopping())
            break;
        if (!m_connected) {
            // Only a plain connection is tried again; the thread stays
            // unconnected and tries again at its next wake-up.
            const int rc =
                m_session->DirectoryExists(BuildBrowserFolderUrl(connection, "/"), "", true, connection.port);
            // This thread used up the wake-up that was meant for a queued request. The Post below
            // puts it back after the pause, so another thread can serve the request.
            if (rc != 0) {
                if (Stopping())
                    break;
                m_sink.ConnectionTested(false, m_failure);
                wxThread::Sleep(kHandOnMilliseconds);
                if (!Stopping())
                    m_manager.RequestsAvailable().Post();
                continue;
            }
        }
        CFTPBrowserRequest request;
        // Empty when another thread has already taken the request this wake-up was for.
        if (!m_manager.TakeRequest(request))
            continue;
        ProcessRequest(request);
    }
    // The session is destroyed on this thread before Entry returns, so it is gone by the time
    // Stop's Wait returns.
    m_session.reset();
    return nullptr;
}

bool CFTPBrowserThread::TestConnection(int& code)
{
    // Only the main thread runs the mode fallbacks and keeps the home listing.
    if (m_threadId == -1)
        return TestMainConnection(code);
    const CFTPBrowserConnection& connection = m_manager.GetConnection();
    code = m_session->DirectoryExists(BuildBrowserFolderUrl(connection, "/"), "", true, connection.port);
    return code == 0;
}

bool CFTPBrowserThread::TestMainConnection(int& code)
{
    const CFTPBrowserConnection& connection = m_manager.GetConnection();
    const wxString url = BuildBrowserFolderUrl(connection, "/");
    wxString listing;
    // The mode is set on the class, not on this session, so the mode left by the last attempt is
    // what later sessions find. The time limits of the three attempts add up to 4 + 3 + 7 = 14
    // seconds.
    CCurlManager::SetActiveMode(false);
    code = m_session->Fetch(url, listing, kFirstAttemptSeconds, true, connection.port);
    if (code == 0) {
        m_manager.KeepHomeListing(listing);
        return true;
    }
    // A refused login or folder will not change with the mode.
    if (code == CURLE_REMOTE_ACCESS_DENIED || Stopping())
        return false;
    // For SFTP the mode does not apply, so one failed attempt ends the test.
    if (IsSftp()) {
        m_manager.Log("SFTP Browser: Unable to connect in either active or passive mode.\n");
        return false;
    }
    m_manager.Log("FTP Browser: Unable to connect. Firewall problem? Switching mode\n");
    // If this attempt succeeds, active mode stays set for the sessions that come after.
    CCurlManager::SetActiveMode(true);
    code = m_session->Fetch(url, listing, kActiveAttemptSeconds, true, connection.port);
    if (code == 0) {
        m_manager.KeepHomeListing(listing);
        return true;
    }
    if (Stopping())
        return false;
    m_manager.Log("FTP Browser: Unable to connect. Increasing timeout, switching mode\n");
    CCurlManager::SetActiveMode(false);
    code = m_session->Fetch(url, listing, kLastAttemptSeconds, true, connection.port);
    if (code == 0) {
        m_manager.KeepHomeListing(listing);
        return true;
    }
    m_manager.Log("FTP Browser: Unable to connect in either active or passive mode.\n");
    return false;
}

wxString CFTPBrowserThread::ConnectionFailureText(int code) const
{
    // A refused host key names the host and the key it showed.
    if (m_session->HostKeyRefused())
        return m_session->GetLastErrorText();
    return TransferErrorText(code);
}

wxString CFTPBrowserThread::ListFolder(const CFTPBrowserRequest& request, bool& locked, bool& failed)
{
    locked = false;
    failed = false;
    const CFTPBrowserConnection& connection = m_manager.GetConnection();
    wxString listing;
    // Only the first request for "/" or "/~" gets the home listing, because TakeHomeListing clears
    // it; later requests fetch the folder again.
    if ((request.path == "/" || request.path == "/~") && m_manager.TakeHomeListing(listing))
        return listing;
    const int rc = m_session->Fetch(BuildBrowserFolderUrl(connection, request.path), listing, kListingSeconds,
                                    true, connection.port);
    if (rc == 0)
        return listing;
    failed = true;
    // A denied folder is not reported as an error here; the caller turns locked into a
    // FolderLocked event.
    if (rc == CURLE_REMOTE_ACCESS_DENIED) {
        locked = true;
        return wxString();
    }
    // A failure caused by a stop, including the cancel of the transfer, is not reported.
    if (Stopping())
        return wxString();
    const wxString message =
        _("An error occurred while listing a folder.\n") + ServerPhrase() + m_session->GetLastErrorText();
    m_manager.Log(message + "\n");
    m_sink.ErrorOccurred(message, rc, request.item);
    return wxString();
}

void CFTPBrowserThread::ProcessRequest(const CFTPBrowserRequest& request)
{
    if (request.kind == BROWSER_REQUEST_MKDIR) {
        MakeFolder(request);
        return;
    }
    bool locked = false;
    bool failed = false;
    const wxString listing = ListFolder(request, locked, failed);
    // Checked before locked and failed are used, so a stop during the fetch reports nothing.
    if (Stopping())
        return;
    if (locked) {
        m_sink.FolderLocked(request.item);
        return;
    }
    // ListFolder has already reported the error, or left it unreported because of a stop.
    if (failed)
        return;
    // The parser keeps only names that stay inside the listed folder.
    std::vector<CListingEntry> entries = ParseListing(listing);
    std::sort(entries.begin(), entries.end(), ByNameBytes);
    const CFTPBrowserConnection& connection = m_manager.GetConnection();
    const wxString folderUrl = BuildBrowserFolderUrl(connection, request.path);
    // Walks backwards, so erasing entry i does not move the entries still to be visited.
    for (size_t i = entries.size(); i-- > 0;) {
        if (entries[i].name == ".") {
            entries.erase(entries.begin() + i);
            continue;
        }
        if (entries[i].kind != LISTING_KIND_LINK)
            continue;
        // A link to a file is no folder to browse.
        const int rc =
            m_session->DirectoryExists(folderUrl, EscapeUrlComponent(entries[i].name), true, connection.port);
        // Any nonzero result drops the link, not only a result showing that the target is a file.
        if (rc != 0)
            entries.erase(entries.begin() + i);
        // Checked after each link, since each check is a round trip to the server.
        if (Stopping())
            return;
    }
    m_sink.ListingReady(entries, request.item);
}

void CFTPBrowserThread::MakeFolder(const CFTPBrowserRequest& request)
{
    wxString name = request.name;
    // Trimmed at both ends first, as IsValidNewFolderName expects.
    name.Trim(true).Trim(false);
    if (!IsValidNewFolderName(name)) {
        // The code is CURLE_BAD_FUNCTION_ARGUMENT because no transfer took place.
        m_sink.ErrorOccurred(_("An error occurred while creating a folder.\n") +
                                 _("Please enter a valid folder name and try again."),
                             CURLE_BAD_FUNCTION_ARGUMENT, request.item);
        return;
    }
    const CFTPBrowserConnection& connection = m_manager.GetConnection();
    const wxString folderUrl = BuildBrowserFolderUrl(connection, request.path);
    int rc = m_session->MakeDirectory(folderUrl, name, true, connection.port);
    // A success is not reported by this thread.
    if (rc == 0 || Stopping())
        return;
    wxString message;
    // For SFTP a failure is checked against an existing folder of that name, so the message can
    // say that the folder already exists.
    if (IsSftp() &&
        m_session->DirectoryExists(folderUrl, EscapeUrlComponent(name), true, connection.port) == 0) {
        message = _("An error occurred while creating a folder.\nDirectory already exists");
    } else {
        // 227 is the reply to PASV: the data connection of the folder's
        // listing failed, not the creation; once more is worth it.
        if (!IsSftp() && m_session->GetLastResponse() == 227) {
            rc = m_session->MakeDirectory(folderUrl, name, true, connection.port);
            if (rc == 0 || Stopping())
                return;
        }
        const wxString response =
            m_session->GetLastResponse() != 0 ? m_session->RemoteErrorText() : m_session->GetLastErrorText();
        message = _("An error occurred while creating a folder.\n") + ServerPhrase() + response;
    }
    // A stop during the retry or the checks suppresses the report.
    if (Stopping())
        return;
    m_sink.ErrorOccurred(message, rc, request.item);
}
