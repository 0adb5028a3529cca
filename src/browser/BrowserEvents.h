#pragma once
// What the browser threads report to the browser dialog. The four events
// share the event type 12000 with the worker events and are told apart by
// their id; the dialog binds one handler per id:
//
//   Bind(EVT_BROWSER_LISTING, &Dialog::OnListing, this, ID_EVENT_LISTING);
//
// A tree item travels as the opaque value of the dialog's tree item id, so
// that the threads need no GUI header.
#include "engine/workers/WorkerEvents.h"
#include "transfer/ListingParser.h"

#include <vector>
#include <wx/event.h>
#include <wx/string.h>

typedef void* CBrowserItem;

enum EBrowserEventId {
    ID_EVENT_LISTING = 5001,
    ID_EVENT_CONNECTED = 5002,
    ID_EVENT_BROWSER_ERROR = 5004,
    ID_EVENT_LOCKED = 5005,
};

class CEventListing : public wxEvent
{
  public:
    CEventListing(const std::vector<CListingEntry>& entries, CBrowserItem item, int threadId);
    wxEvent* Clone() const override;

    std::vector<CListingEntry> entries;
    CBrowserItem item;
    int threadId;
};

class CEventConnected : public wxEvent
{
  public:
    CEventConnected(bool connected, const wxString& message, int threadId);
    wxEvent* Clone() const override;

    bool connected;
    wxString message;
    int threadId;
};

class CEventBrowserError : public wxEvent
{
  public:
    CEventBrowserError(const wxString& message, int code, CBrowserItem item, int threadId);
    wxEvent* Clone() const override;

    wxString message;
    int code;
    CBrowserItem item;
    int threadId;
};

class CEventLocked : public wxEvent
{
  public:
    explicit CEventLocked(CBrowserItem item);
    wxEvent* Clone() const override;

    CBrowserItem item;
};

extern const wxEventTypeTag<CEventListing> EVT_BROWSER_LISTING;
extern const wxEventTypeTag<CEventConnected> EVT_BROWSER_CONNECTED;
extern const wxEventTypeTag<CEventBrowserError> EVT_BROWSER_ERROR;
extern const wxEventTypeTag<CEventLocked> EVT_BROWSER_LOCKED;
