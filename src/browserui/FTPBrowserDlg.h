#pragma once
// The remote folder browser: the server's folders as a tree that fills in as
// folders are opened, the usual web root selected at once, and a button to
// make a new folder. The network work runs on the manager's threads; their
// reports arrive here as events. The result is the path of the chosen
// folder ("/" or "/~" for the account's starting folder, "/a/b" below it).
#include "browser/BrowserConnection.h"
#include "browser/BrowserEvents.h"
#include "browser/FTPBrowserThreadManager.h"
#include "browserui/BrowserTrustPrompt.h"
#include "reporting/StoppableBusyCursor.h"

#include <memory>
#include <wx/dialog.h>
#include <wx/treebase.h>

class wxButton;
class wxStaticText;
class wxTreeCtrl;
class wxTreeEvent;

class CFTPBrowserDlg : public wxDialog
{
  public:
    enum {
        ID_TREE = 10001,
        ID_MAKE_FOLDER = 10029,
        ID_OK = 10000,
        ID_CANCEL = 10028,
        ID_NEW_FOLDER_DIALOG = 10081,
    };

    // log: lines for the installer's log (any thread). messageTitle: the
    // caption of the connection question (the product name). The title is
    // replaced by "Browse for SFTP folder" when the account record's protocol
    // is SFTP.
    CFTPBrowserDlg(wxWindow* parent, CFTPBrowserThreadManager::LogFunction log, const wxString& host,
                   const wxString& userName, const wxString& password, int port, const wxString& messageTitle,
                   wxWindowID id, const wxString& title, const wxSize& size = wxSize(400, 300),
                   const wxPoint& pos = wxDefaultPosition,
                   long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    ~CFTPBrowserDlg() override;

    // Empty until OK; empty after OK with nothing selected.
    const wxString& GetResultPath() const { return m_resultPath; }

    // For tests and the benchmark: the controls, and an item's browser path.
    wxTreeCtrl* GetTree() const { return m_tree; }
    wxStaticText* GetStatusLine() const { return m_status; }
    wxString GetItemPath(const wxTreeItemId& item) const;
    bool IsConnected() const { return m_connected; }
    bool IsPopulated(const wxTreeItemId& item) const;

  private:
    void Connect();
    void RequestListing(const wxString& path, const wxTreeItemId& item);
    void ListUnlistedChildren();
    void SelectWebRoot();
    wxTreeItemId AddFolderItem(const wxTreeItemId& parent, const wxString& label, bool link);
    wxTreeItemId FindChild(const wxTreeItemId& parent, const wxString& label) const;
    // OK and Cancel: no report of the threads is handled after this.
    void EndBrowsing();

    void OnItemExpanding(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    void ActivateItem(const wxTreeItemId& item);
    void OnMakeNewFolder(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnListing(CEventListing& event);
    void OnConnected(CEventConnected& event);
    void OnBrowserError(CEventBrowserError& event);
    void OnLocked(CEventLocked& event);

    wxString m_messageTitle;
    wxTreeCtrl* m_tree = nullptr;
    wxStaticText* m_status = nullptr;
    wxButton* m_makeFolder = nullptr;
    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
    wxTreeItemId m_root;
    bool m_connected = false;
    bool m_ended = false;
    wxTreeItemId m_currentItem;
    wxTreeItemId m_activatedItem;
    wxString m_resultPath;
    CStoppableBusyCursor m_busy;
    CBrowserTrustPrompt m_trust;
    std::unique_ptr<CFTPBrowserThreadManager> m_manager;

    wxDECLARE_EVENT_TABLE();
};
