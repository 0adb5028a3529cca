#pragma once
// Progress of the server-to-server loader transfer. The configuration script
// streams "(done/total)" lines while the server downloads the loader archive;
// this sink reads the last complete pair from the reply received so far and
// reports it as progress of step 5. It aborts the request when the worker has
// to stop. Called on the worker thread from the transfer's progress hook.
#include "transfer/CurlProgress.h"

#include <string>
#include <wx/string.h>

class CCurlManager;
class CInstallerListener;
class CWorkerCheckpoint;

class CLoaderTransferCallback : public CCurlProgress
{
  public:
    CLoaderTransferCallback(CInstallerListener* listener, CWorkerCheckpoint& worker);

    // The session whose reply is read; set before the request.
    void SetSession(CCurlManager* session) { m_session = session; }
    void SetItemName(const wxString& name) { m_itemName = name; }

    // libcurl's own counters are not used: the reply's "(done/total)" texts
    // tell how far the server's download is.
    bool OnProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                    const wxString& name, int index, int count) override;
    void OnComplete() override {}
    void OnStart() override {}
    int OnActivity(bool finished) override;

    // Reads the last "(done/total)" of text; false when it holds none.
    static bool LastProgressPair(const std::string& text, int& done, int& total);

  private:
    CInstallerListener* m_listener;
    CWorkerCheckpoint& m_worker;
    CCurlManager* m_session = nullptr;
    wxString m_itemName;
    int m_lastDone = -1;
    int m_lastTotal = -1;
};
