/*
 * Turns each listener call into an event allocated with new and queued to the dialog. wxQueueEvent
 * takes ownership of it, so the sink neither keeps nor deletes it. Every event carries this sink's
 * thread id, except the locked event, which carries only the tree item.
 */
#include "browser/BrowserThreadSink.h"

void CFTPBrowserThreadSink::ListingReady(const std::vector<CListingEntry>& entries, CBrowserItem item)
{
    wxQueueEvent(m_dialog, new CEventListing(entries, item, m_threadId));
}

void CFTPBrowserThreadSink::ConnectionTested(bool connected, const wxString& message)
{
    wxQueueEvent(m_dialog, new CEventConnected(connected, message, m_threadId));
}

void CFTPBrowserThreadSink::ErrorOccurred(const wxString& message, int code, CBrowserItem item)
{
    wxQueueEvent(m_dialog, new CEventBrowserError(message, code, item, m_threadId));
}

void CFTPBrowserThreadSink::FolderLocked(CBrowserItem item)
{
    wxQueueEvent(m_dialog, new CEventLocked(item));
}
