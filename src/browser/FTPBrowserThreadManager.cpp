/*
 * Owns the threads, their sinks and the request queue. Start runs the main thread alone;
 * StartWorkers adds up to four workers, each with its own sink that carries its id. Requests go
 * into a deque under m_requestsLock, and each one is announced by one Post of the semaphore the
 * threads wait on. Stop raises the stopping and cancel flags, wakes every thread, joins and
 * deletes the threads, then drains leftover wake-ups and clears the queue and the home listing, so
 * Start can begin afresh.
 */
#include "browser/FTPBrowserThreadManager.h"

#include "browser/BrowserThreadSink.h"
#include "browser/FTPBrowserThread.h"

namespace
{

const int kWorkerCount = 4;

} // namespace

CFTPBrowserThreadManager::CFTPBrowserThreadManager(wxEvtHandler* dialog, LogFunction log,
                                                   const CFTPBrowserConnection& connection)
    : m_dialog(dialog), m_log(std::move(log)), m_connection(connection),
      m_mainSink(std::make_unique<CFTPBrowserThreadSink>(dialog, -1)), m_requestsAvailable(0, 0),
      m_logLock(1, 1)
{
}

CFTPBrowserThreadManager::~CFTPBrowserThreadManager()
{
    Stop();
}

void CFTPBrowserThreadManager::Start()
{
    // A second Start first ends the threads of the earlier one.
    Stop();
    m_stopping = false;
    m_cancel = false;
    m_mainThread = new CFTPBrowserThread(*this, *m_mainSink, -1);
    // If the thread cannot run, the dialog still receives a failed connection report through the
    // main sink.
    if (m_mainThread->Run() != wxTHREAD_NO_ERROR) {
        delete m_mainThread;
        m_mainThread = nullptr;
        m_mainSink->ConnectionTested(false, "The browser could not start its threads.");
    }
}

void CFTPBrowserThreadManager::StartWorkers()
{
    if (m_stopping || !m_workers.empty())
        return;
    // Created only here, so that every thread that exists has run: a wx
    // thread that was never run cannot be waited for.
    for (int id = 0; id < kWorkerCount; ++id) {
        m_workerSinks.push_back(std::make_unique<CFTPBrowserThreadSink>(m_dialog, id));
        auto* worker = new CFTPBrowserThread(*this, *m_workerSinks.back(), id);
        if (worker->Run() != wxTHREAD_NO_ERROR) {
            delete worker;
            // A worker that fails to run is dropped together with its sink, so fewer than four may
            // run and the ids can have gaps: if id 2 fails, ids 0, 1 and 3 run.
            m_workerSinks.pop_back();
            continue;
        }
        m_workers.push_back(worker);
    }
}

void CFTPBrowserThreadManager::Stop()
{
    m_stopping = true;
    // Ends the transfers in progress; a thread serving a request finishes
    // it at once, with nothing to report.
    m_cancel = true;
    // One wake-up for each thread that waits for a request.
    for (size_t i = 0; i < m_workers.size() + 1; ++i)
        m_requestsAvailable.Post();
    if (m_mainThread) {
        // Wait joins the thread; it returns only after Entry has returned.
        m_mainThread->Wait();
        delete m_mainThread;
        m_mainThread = nullptr;
    }
    for (CFTPBrowserThread* worker : m_workers) {
        worker->Wait();
        delete worker;
    }
    m_workers.clear();
    m_workerSinks.clear();
    // Drains the Posts that no thread consumed, both the stop's own and those of queued requests,
    // so a later Start does not begin with stale wake-ups; each wait gives up after 5 ms once the
    // count is zero.
    while (m_requestsAvailable.WaitTimeout(5) == wxSEMA_NO_ERROR) {
    }
    wxMutexLocker lock(m_requestsLock);
    m_requests.clear();
    m_homeListing.clear();
    m_hasHomeListing = false;
}

void CFTPBrowserThreadManager::KeepHomeListing(const wxString& listing)
{
    wxMutexLocker lock(m_requestsLock);
    // Cloned, because the string comes from a browser thread and may be taken later by another
    // thread.
    m_homeListing = listing.Clone();
    m_hasHomeListing = true;
}

bool CFTPBrowserThreadManager::TakeHomeListing(wxString& listing)
{
    wxMutexLocker lock(m_requestsLock);
    if (!m_hasHomeListing)
        return false;
    listing = m_homeListing;
    m_homeListing.clear();
    m_hasHomeListing = false;
    return true;
}

void CFTPBrowserThreadManager::Queue(const CFTPBrowserRequest& request, bool urgent)
{
    {
        wxMutexLocker lock(m_requestsLock);
        // An urgent request is taken before anything queued earlier; of two urgent requests, the
        // later one is served first.
        if (urgent)
            m_requests.push_front(request);
        else
            m_requests.push_back(request);
    }
    m_requestsAvailable.Post();
}

void CFTPBrowserThreadManager::QueueListing(const wxString& path, CBrowserItem item, bool urgent)
{
    CFTPBrowserRequest request;
    request.kind = BROWSER_REQUEST_LIST;
    request.path = path.Clone();
    request.item = item;
    Queue(request, urgent);
}

void CFTPBrowserThreadManager::QueueMkDir(const wxString& parentPath, const wxString& name, CBrowserItem item,
                                          bool urgent)
{
    CFTPBrowserRequest request;
    request.kind = BROWSER_REQUEST_MKDIR;
    request.path = parentPath.Clone();
    request.name = name.Clone();
    request.item = item;
    Queue(request, urgent);
}

bool CFTPBrowserThreadManager::TakeRequest(CFTPBrowserRequest& request)
{
    wxMutexLocker lock(m_requestsLock);
    if (m_requests.empty())
        return false;
    request = m_requests.front();
    m_requests.pop_front();
    return true;
}

size_t CFTPBrowserThreadManager::QueuedRequests()
{
    wxMutexLocker lock(m_requestsLock);
    return m_requests.size();
}

void CFTPBrowserThreadManager::Log(const wxString& text)
{
    if (!m_log)
        return;
    // Only one thread at a time calls m_log.
    m_logLock.Wait();
    m_log(text);
    m_logLock.Post();
}
