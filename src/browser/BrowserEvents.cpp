/*
 * Defines the four event tags and the events that a browser thread queues to the dialog. Every tag
 * is built on the same kInstallerEventType, so the id given to each wxEvent constructor is the
 * only thing that tells the events apart. Each constructor deep-copies its strings. Each Clone
 * builds a new event from the fields, which goes through the constructor again, so the copy also
 * gets its own string buffers.
 */
#include "browser/BrowserEvents.h"

// The tag fixes the handler's argument class at compile time. The type alone does not separate
// these events, so the id given to Bind has to match the event's class.
const wxEventTypeTag<CEventListing> EVT_BROWSER_LISTING(kInstallerEventType);
const wxEventTypeTag<CEventConnected> EVT_BROWSER_CONNECTED(kInstallerEventType);
const wxEventTypeTag<CEventBrowserError> EVT_BROWSER_ERROR(kInstallerEventType);
const wxEventTypeTag<CEventLocked> EVT_BROWSER_LOCKED(kInstallerEventType);

namespace
{

// Deep copies: an event built on a browser thread is handled on the GUI
// thread, and no string buffer may be shared between the two.
std::vector<CListingEntry> CloneEntries(const std::vector<CListingEntry>& entries)
{
    std::vector<CListingEntry> copy;
    copy.reserve(entries.size());
    for (const CListingEntry& entry : entries) {
        CListingEntry item;
        item.name = entry.name.Clone();
        item.kind = entry.kind;
        copy.push_back(item);
    }
    return copy;
}

} // namespace

// The entries are cloned here, not by the caller, so an event owns its strings from the moment it
// is built.
CEventListing::CEventListing(const std::vector<CListingEntry>& entries, CBrowserItem item, int threadId)
    : wxEvent(ID_EVENT_LISTING, kInstallerEventType), entries(CloneEntries(entries)), item(item),
      threadId(threadId)
{
}

wxEvent* CEventListing::Clone() const
{
    // The fields go back through the constructor, which clones the entries again, so the copy
    // shares no buffers with this event.
    return new CEventListing(entries, item, threadId);
}

CEventConnected::CEventConnected(bool connected, const wxString& message, int threadId)
    : wxEvent(ID_EVENT_CONNECTED, kInstallerEventType), connected(connected), message(message.Clone()),
      threadId(threadId)
{
}

wxEvent* CEventConnected::Clone() const
{
    return new CEventConnected(connected, message, threadId);
}

CEventBrowserError::CEventBrowserError(const wxString& message, int code, CBrowserItem item, int threadId)
    : wxEvent(ID_EVENT_BROWSER_ERROR, kInstallerEventType), message(message.Clone()), code(code), item(item),
      threadId(threadId)
{
}

wxEvent* CEventBrowserError::Clone() const
{
    return new CEventBrowserError(message, code, item, threadId);
}

CEventLocked::CEventLocked(CBrowserItem item) : wxEvent(ID_EVENT_LOCKED, kInstallerEventType), item(item) {}

wxEvent* CEventLocked::Clone() const
{
    return new CEventLocked(item);
}
