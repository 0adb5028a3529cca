#pragma once
// How a browser thread reports: the listener interface, and the sink that
// turns each report into an event queued to the browser dialog. The sink
// only queues (wxQueueEvent), so a thread never touches the dialog itself.
#include "browser/BrowserEvents.h"

#include <vector>
#include <wx/string.h>

class wxEvtHandler;

class CBrowserThreadListener
{
  public:
    virtual ~CBrowserThreadListener() = default;
    virtual void ListingReady(const std::vector<CListingEntry>& entries, CBrowserItem item) = 0;
    virtual void ConnectionTested(bool connected, const wxString& message) = 0;
    virtual void ErrorOccurred(const wxString& message, int code, CBrowserItem item) = 0;
    virtual void FolderLocked(CBrowserItem item) = 0;
};

class CFTPBrowserThreadSink : public CBrowserThreadListener
{
  public:
    // threadId: -1 for the main thread, 0 to 3 for the workers.
    CFTPBrowserThreadSink(wxEvtHandler* dialog, int threadId) : m_dialog(dialog), m_threadId(threadId) {}

    void ListingReady(const std::vector<CListingEntry>& entries, CBrowserItem item) override;
    void ConnectionTested(bool connected, const wxString& message) override;
    void ErrorOccurred(const wxString& message, int code, CBrowserItem item) override;
    void FolderLocked(CBrowserItem item) override;

    int GetThreadId() const { return m_threadId; }

  private:
    wxEvtHandler* m_dialog;
    int m_threadId;
};
