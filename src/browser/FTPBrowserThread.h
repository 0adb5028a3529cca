#pragma once
// One browser thread: tests its connection when it starts, then serves the
// manager's queue until the manager stops. Its transfer session lives as
// long as the thread and keeps its connection open between requests.
#include "browser/BrowserThreadSink.h"

#include <memory>
#include <wx/thread.h>

class CCurlManager;
class CFTPBrowserThreadManager;
struct CFTPBrowserRequest;

class CFTPBrowserThread : public wxThread
{
  public:
    // threadId: -1 for the main thread, 0 to 3 for the workers.
    CFTPBrowserThread(CFTPBrowserThreadManager& manager, CBrowserThreadListener& sink, int threadId);
    ~CFTPBrowserThread() override;

    // Whether the calling thread is a browser thread.
    static bool IsBrowserThread();

  protected:
    ExitCode Entry() override;

  private:
    bool TestConnection(int& code);
    bool TestMainConnection(int& code);
    wxString ConnectionFailureText(int code) const;
    void ProcessRequest(const CFTPBrowserRequest& request);
    // The listing text; locked is set when the server denies access, failed
    // for any other failure (already reported).
    wxString ListFolder(const CFTPBrowserRequest& request, bool& locked, bool& failed);
    void MakeFolder(const CFTPBrowserRequest& request);
    bool Stopping() const;
    wxString ServerPhrase() const;

    CFTPBrowserThreadManager& m_manager;
    CBrowserThreadListener& m_sink;
    int m_threadId;
    std::unique_ptr<CCurlManager> m_session;
    bool m_connected = false;
    wxString m_failure;
};
