#pragma once
// The remote folder browser worked as a person works it: the dialog shown
// modally on an account of the hosting stack, a script run inside its modal
// loop that clicks items and buttons through the X server, the new folder
// dialog answered when it comes up on top, and private fault FTP servers
// (tests/support).
#include "browserui/FTPBrowserDlg.h"
#include "support/FaultServer.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/timer.h>
#include <wx/treectrl.h>

namespace browser_test
{

// The log lines the browser wrote.
class LogLines
{
  public:
    CFTPBrowserThreadManager::LogFunction Sink();
    bool Contains(const std::string& text);

  private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Shows the dialog modally and runs script inside its modal loop; a dialog
// the script left open is closed with wxID_ABORT. Answers ShowModal's code.
int RunModal(CFTPBrowserDlg& dialog, const std::function<void(CFTPBrowserDlg&)>& script);

// Waits until the main thread's connection test has reported and the home
// folder's listing has filled the tree.
bool WaitUntilBrowsing(CFTPBrowserDlg& dialog, int timeoutMs = 20000);

wxTreeItemId FindChild(wxTreeCtrl* tree, const wxTreeItemId& parent, const wxString& label);
// A click (or double click) on the item's label.
void ClickItem(wxTreeCtrl* tree, const wxTreeItemId& item, bool doubleClick = false);

// Runs action once, inside the modal loop of the first dialog of class T
// that comes on top (the new folder dialog, shown from a button's handler).
class WhenOnTop : public wxEvtHandler
{
  public:
    WhenOnTop(const std::function<bool(wxDialog*)>& matches, const std::function<void(wxDialog*)>& action);
    ~WhenOnTop() override;
    bool Done() const { return m_done; }

  private:
    void OnTimer(wxTimerEvent& event);

    std::function<bool(wxDialog*)> m_matches;
    std::function<void(wxDialog*)> m_action;
    wxTimer m_timer;
    int m_ticks = 0;
    bool m_done = false;
};

using tessaly_test::FaultServer;

} // namespace browser_test
