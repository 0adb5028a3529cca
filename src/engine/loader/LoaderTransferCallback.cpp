/*
 * Turns the configuration script's streamed reply into progress of step 5. Each libcurl progress
 * call rereads the session's raw body, takes the last parenthesised pair and passes it to the
 * listener only when it changed. Without a session or a pair, the call only reports activity.
 * Returning true stops the request once the worker may not continue.
 */
#include "engine/loader/LoaderTransferCallback.h"

#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"
#include "transfer/WorkerCheckpoint.h"

#include <cstdio>

CLoaderTransferCallback::CLoaderTransferCallback(CInstallerListener* listener, CWorkerCheckpoint& worker)
    : m_listener(listener), m_worker(worker)
{
}

// The last ')' is found first, then the '(' before it, so an unfinished pair is passed over. For
// example, "(3/10) (4/1" gives 3 and 10.
bool CLoaderTransferCallback::LastProgressPair(const std::string& text, int& done, int& total)
{
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    const size_t open = text.rfind('(', close);
    if (open == std::string::npos)
        return false;
    const std::string inner = text.substr(open + 1, close - open - 1);
    return sscanf(inner.c_str(), "%d/%d", &done, &total) == 2;
}

bool CLoaderTransferCallback::OnProgress(double, double, double, double, const wxString&, int, int)
{
    if (!m_worker.ShouldContinue())
        return true;
    int done = 0;
    int total = 0;
    if (!m_session || !LastProgressPair(m_session->GetRawBody(), done, total)) {
        OnActivity(false);
        return false;
    }
    // libcurl calls the hook many times a second; report only news.
    if (m_listener && (done != m_lastDone || total != m_lastTotal))
        m_listener->OnProgress(5, 0, done, 0, total, done, m_itemName, 1, 1);
    m_lastDone = done;
    m_lastTotal = total;
    return false;
}

int CLoaderTransferCallback::OnActivity(bool finished)
{
    if (m_listener)
        m_listener->OnActivity(finished);
    return 1;
}
