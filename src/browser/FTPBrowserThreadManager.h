#pragma once
// The browser's background work: a main thread that tests the connection
// and four workers started once it works. All five serve one queue of
// requests (list a folder, create a folder), each over its own transfer
// session, so that the listings of several folders arrive together. They
// report to the dialog only through queued events.
//
// Every operation but TakeRequest, Log and the thread-side accessors runs on
// the GUI thread. Stop ends every thread before it returns: a transfer in
// progress is cancelled, a trust question pending is the dialog's to cancel.
#include "browser/BrowserConnection.h"
#include "browser/BrowserEvents.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <wx/string.h>
#include <wx/thread.h>

class CFTPBrowserThread;
class CFTPBrowserThreadSink;
class wxEvtHandler;

enum EBrowserRequestKind {
    BROWSER_REQUEST_LIST = 0,
    BROWSER_REQUEST_MKDIR = 1,
};

struct CFTPBrowserRequest {
    int kind = BROWSER_REQUEST_LIST;
    // The folder to list, or the parent of the folder to create.
    wxString path;
    // The new folder's name (creation only).
    wxString name;
    CBrowserItem item = nullptr;
};

class CFTPBrowserThreadManager
{
  public:
    // A line for the installer's log; called from the browser threads.
    typedef std::function<void(const wxString&)> LogFunction;

    CFTPBrowserThreadManager(wxEvtHandler* dialog, LogFunction log, const CFTPBrowserConnection& connection);
    ~CFTPBrowserThreadManager();
    CFTPBrowserThreadManager(const CFTPBrowserThreadManager&) = delete;
    CFTPBrowserThreadManager& operator=(const CFTPBrowserThreadManager&) = delete;

    // Runs the main thread, which tests the connection and reports it.
    void Start();
    // Runs the four workers (after the main thread's connection worked).
    void StartWorkers();
    // Ends every thread and forgets every request; returns when all ended.
    void Stop();
    bool IsStopping() const { return m_stopping; }

    void QueueListing(const wxString& path, CBrowserItem item, bool urgent);
    void QueueMkDir(const wxString& parentPath, const wxString& name, CBrowserItem item, bool urgent);

    // Browser threads: the front request, false when the queue is empty.
    bool TakeRequest(CFTPBrowserRequest& request);
    void Log(const wxString& text);
    wxSemaphore& RequestsAvailable() { return m_requestsAvailable; }
    const std::atomic<bool>& CancelFlag() const { return m_cancel; }
    const CFTPBrowserConnection& GetConnection() const { return m_connection; }
    // The connection test lists the starting folder anyway; the first
    // request for that folder takes this listing instead of asking again.
    void KeepHomeListing(const wxString& listing);
    bool TakeHomeListing(wxString& listing);

    // How many browser threads exist now (for tests of the stop).
    static int LiveThreads();
    size_t QueuedRequests();

  private:
    void Queue(const CFTPBrowserRequest& request, bool urgent);

    wxEvtHandler* m_dialog;
    LogFunction m_log;
    CFTPBrowserConnection m_connection;
    std::unique_ptr<CFTPBrowserThreadSink> m_mainSink;
    CFTPBrowserThread* m_mainThread = nullptr;
    std::vector<CFTPBrowserThread*> m_workers;
    std::vector<std::unique_ptr<CFTPBrowserThreadSink>> m_workerSinks;
    std::deque<CFTPBrowserRequest> m_requests;
    wxMutex m_requestsLock;
    wxSemaphore m_requestsAvailable;
    wxSemaphore m_logLock;
    // Guarded by m_requestsLock.
    wxString m_homeListing;
    bool m_hasHomeListing = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_cancel{false};
};
