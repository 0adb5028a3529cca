/*
 * Runs the remote folder picker. The constructor builds the tree, status line and buttons, binds
 * the thread manager's events and starts connecting. Once OnConnected reports success, the root is
 * activated and its listing is queued. Each listing fills an item's children in OnListing, which
 * then queues listings for the current item's unlisted children, so the level below what the user
 * sees is fetched ahead. Per-item flags in the tree data stop a folder from being queued again
 * while its listing is outstanding. EndBrowsing sets m_ended, which every thread event handler
 * checks first, so reports that come after OK or Cancel are dropped.
 */
#include "browserui/FTPBrowserDlg.h"

#include "browserui/BrowserImages.h"
#include "browserui/FTPBrowserNewDlg.h"
#include "state/AccountRecord.h"

#include <set>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

namespace
{

// What the dialog knows of each tree item.
class CFTPBrowserTreeData : public wxTreeItemData
{
  public:
    // The children were added from a listing.
    bool m_populated = false;
    // A listing is queued and has not arrived.
    bool m_requested = false;
};

// The folders that usually serve a hosting account's web site, most likely
// first.
const char* const kWebRoots[] = {"htdocs", "public_html", "wwwroot", "www",      "html",
                                 "web",    "web_root",    "webroot", "htmlroot", "html_root"};

// Reads the protocol from the shared account record on each call, so the title and the root path
// follow the record as it is when they are built.
bool IsSftp()
{
    return GetAccountRecord().protocol == PROTOCOL_SFTP;
}

} // namespace

// The tree and buttons use static entries here; the manager's four events are bound in the
// constructor with their own ids.
wxBEGIN_EVENT_TABLE(CFTPBrowserDlg, wxDialog) EVT_CLOSE(CFTPBrowserDlg::OnClose)
    EVT_TREE_ITEM_EXPANDING(CFTPBrowserDlg::ID_TREE, CFTPBrowserDlg::OnItemExpanding)
        EVT_TREE_SEL_CHANGED(CFTPBrowserDlg::ID_TREE, CFTPBrowserDlg::OnSelChanged)
            EVT_TREE_ITEM_ACTIVATED(CFTPBrowserDlg::ID_TREE, CFTPBrowserDlg::OnItemActivated)
                EVT_BUTTON(CFTPBrowserDlg::ID_MAKE_FOLDER, CFTPBrowserDlg::OnMakeNewFolder)
                    EVT_BUTTON(CFTPBrowserDlg::ID_OK, CFTPBrowserDlg::OnOK)
                        EVT_BUTTON(CFTPBrowserDlg::ID_CANCEL, CFTPBrowserDlg::OnCancel) wxEND_EVENT_TABLE()

                            CFTPBrowserDlg::CFTPBrowserDlg(wxWindow* parent,
                                                           CFTPBrowserThreadManager::LogFunction log,
                                                           const wxString& host, const wxString& userName,
                                                           const wxString& password, int port,
                                                           const wxString& messageTitle, wxWindowID id,
                                                           const wxString& title, const wxSize& size,
                                                           const wxPoint& pos, long style)
    : wxDialog(parent, id, IsSftp() ? _("Browse for SFTP folder") : title, pos, size, style),
      m_messageTitle(messageTitle), m_trust(this)
{
    // The connection details are gathered into one value and moved, with the log function, into
    // the manager, which is given this dialog.
    CFTPBrowserConnection connection;
    connection.host = host;
    connection.userName = userName;
    connection.password = password;
    connection.port = port;
    m_manager = std::make_unique<CFTPBrowserThreadManager>(this, std::move(log), connection);

    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxStaticText(this, wxID_STATIC, _("Select a target folder"));
    column->Add(heading, 0, wxEXPAND | wxALL, 5);
    // wxTR_SINGLE keeps GetSelection meaningful, and both OK and Make New Folder read it.
    m_tree = new wxTreeCtrl(this, ID_TREE, wxDefaultPosition, wxSize(300, 300),
                            wxTR_HAS_BUTTONS | wxTR_ROW_LINES | wxTR_HAS_VARIABLE_ROW_HEIGHT | wxTR_SINGLE);
    m_tree->SetName(heading->GetLabel());
    m_tree->AssignImageList(CreateBrowserImageList());
    column->Add(m_tree, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    m_status = new wxStaticText(this, wxID_STATIC, _("Idle"));
    column->Add(m_status, 0, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_makeFolder = new wxButton(this, ID_MAKE_FOLDER, _("Make New Folder"));
    buttons->Add(m_makeFolder, 0, wxALL, 5);
    buttons->AddStretchSpacer(1);
    m_ok = new wxButton(this, ID_OK, _("OK"));
    m_ok->SetDefault();
    buttons->Add(m_ok, 0, wxALL, 5);
    m_cancel = new wxButton(this, ID_CANCEL, _("Cancel"));
    buttons->Add(m_cancel, 0, wxALL, 5);
    column->Add(buttons, 0, wxEXPAND);
    SetSizer(column);
    // The buttons use custom ids rather than wxID_CANCEL, so Escape has to be pointed at ID_CANCEL
    // to reach OnCancel.
    SetEscapeId(ID_CANCEL);
    Layout();
    m_status->SetLabel(_("Connecting to server..."));

    // The root carries tree data like every folder item, so IsPopulated and RequestListing treat
    // it the same way; the tree owns that data.
    m_root = m_tree->AddRoot(_("Home"), BROWSER_IMAGE_ROOT, -1, new CFTPBrowserTreeData);
    // Make New Folder and OK stay disabled until OnConnected reports a connection.
    m_makeFolder->Disable();
    m_ok->Disable();
    m_busy.SetWindows({this});

    // Each binding matches one id, so a report reaches its handler only when it carries that id.
    Bind(EVT_BROWSER_LISTING, &CFTPBrowserDlg::OnListing, this, ID_EVENT_LISTING);
    Bind(EVT_BROWSER_CONNECTED, &CFTPBrowserDlg::OnConnected, this, ID_EVENT_CONNECTED);
    Bind(EVT_BROWSER_ERROR, &CFTPBrowserDlg::OnBrowserError, this, ID_EVENT_BROWSER_ERROR);
    Bind(EVT_BROWSER_LOCKED, &CFTPBrowserDlg::OnLocked, this, ID_EVENT_LOCKED);

    // Called last, after every binding, so early reports from the threads find their handlers.
    Connect();
}

CFTPBrowserDlg::~CFTPBrowserDlg()
{
    // However the dialog ends, no browser thread outlives it.
    m_trust.Cancel();
    m_manager->Stop();
    m_busy.Stop();
}

// Starts a connection attempt, or restarts one after the retry question. The tree is disabled and
// m_connected is cleared so no tree handler queues work before OnConnected. The trust prompt is
// resumed after an earlier Cancel, and the manager's threads are started.
void CFTPBrowserDlg::Connect()
{
    m_tree->Disable();
    m_connected = false;
    m_busy.Start();
    m_trust.Resume();
    m_manager->Start();
}

// Walks the parents up to the root and joins their labels with "/". For example, item "b" under
// "a" under the root gives "/a/b". The root itself is "/", or "/~" under SFTP, but its children do
// not include the "~": under SFTP a child "www" still gives "/www". An invalid item gives an empty
// string.
wxString CFTPBrowserDlg::GetItemPath(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return wxString();
    if (item == m_root)
        return IsSftp() ? "/~" : "/";
    wxString path = m_tree->GetItemText(item);
    for (wxTreeItemId parent = m_tree->GetItemParent(item); parent.IsOk() && parent != m_root;
         parent = m_tree->GetItemParent(parent))
        path = m_tree->GetItemText(parent) + "/" + path;
    return "/" + path;
}

// False for an item without tree data and for a folder whose listing has not arrived, including a
// folder made here and not yet listed.
bool CFTPBrowserDlg::IsPopulated(const wxTreeItemId& item) const
{
    auto* data = static_cast<CFTPBrowserTreeData*>(m_tree->GetItemData(item));
    return data && data->m_populated;
}

// Queues at most one listing per item until its answer comes. The current item is the exception:
// it is always queued again as urgent, so the folder the user is on goes ahead of background
// requests. Only that urgent case names the path on the status line, and not for a folder already
// shown as locked.
void CFTPBrowserDlg::RequestListing(const wxString& path, const wxTreeItemId& item)
{
    auto* data = static_cast<CFTPBrowserTreeData*>(m_tree->GetItemData(item));
    if (!data)
        return;
    const bool urgent = item == m_currentItem;
    if (data->m_requested && !urgent)
        return;
    data->m_requested = true;
    if (urgent && m_tree->GetItemImage(item) != BROWSER_IMAGE_LOCKED)
        m_status->SetLabel(_("Listing ") + path);
    m_manager->QueueListing(path, item.GetID(), urgent);
}

// Fetches one level ahead. Each unlisted child of the current item is queued, non-urgent, so
// opening it later finds its children ready. Nothing happens while no item is current.
void CFTPBrowserDlg::ListUnlistedChildren()
{
    if (!m_currentItem.IsOk())
        return;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(m_currentItem, cookie); child.IsOk();
         child = m_tree->GetNextChild(m_currentItem, cookie)) {
        if (!IsPopulated(child))
            RequestListing(GetItemPath(child), child);
    }
}

// Returns the first child whose label matches exactly, case included, or an invalid id when none
// does.
wxTreeItemId CFTPBrowserDlg::FindChild(const wxTreeItemId& parent, const wxString& label) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(parent, cookie); child.IsOk();
         child = m_tree->GetNextChild(parent, cookie)) {
        if (m_tree->GetItemText(child) == label)
            return child;
    }
    return wxTreeItemId();
}

// Links get their own normal and selected icons. Each item gets its own fresh tree data, so it can
// be listed later.
wxTreeItemId CFTPBrowserDlg::AddFolderItem(const wxTreeItemId& parent, const wxString& label, bool link)
{
    return m_tree->AppendItem(parent, label, link ? BROWSER_IMAGE_LINK : BROWSER_IMAGE_FOLDER,
                              link ? BROWSER_IMAGE_LINK_SELECTED : BROWSER_IMAGE_FOLDER_SELECTED,
                              new CFTPBrowserTreeData);
}

// Only a report with threadId -1 changes the dialog; any other report only stops the busy cursor.
// On success the controls open and the root is activated, which queues its listing. On failure,
// unless the manager is already stopping, the threads are stopped before the question. Yes then
// restarts them through Connect, and No ends browsing and closes with wxID_CANCEL.
void CFTPBrowserDlg::OnConnected(CEventConnected& event)
{
    if (m_ended)
        return;
    m_busy.Stop();
    if (event.threadId != -1)
        return;
    m_tree->Enable();
    m_busy.Stop();
    m_connected = event.connected;
    if (m_connected) {
        m_cancel->Enable();
        m_ok->Enable();
        m_makeFolder->Enable();
        m_status->SetLabel(_("Connected"));
        m_manager->StartWorkers();
        ActivateItem(m_root);
        return;
    }
    if (m_manager->IsStopping())
        return;
    m_trust.Cancel();
    m_manager->Stop();
    const wxString question = _("Connection problem") + "\n\n" + event.message + "\n\n" + _("Retry?");
    if (wxMessageBox(question, m_messageTitle, wxYES_NO | wxICON_EXCLAMATION, this) == wxYES) {
        Connect();
        return;
    }
    EndBrowsing();
    EndModal(wxID_CANCEL);
}

void CFTPBrowserDlg::OnItemActivated(wxTreeEvent& event)
{
    // A folder whose children are known opens and closes as the tree does
    // it itself; one still unlisted toggles when its listing arrives.
    if (m_connected && IsPopulated(event.GetItem()))
        event.Skip();
    // Runs in both cases: the item becomes current and activated, and then either its children are
    // fetched ahead or its own listing is queued.
    ActivateItem(event.GetItem());
}

// Does nothing before connecting. m_activatedItem marks the item whose listing, when it arrives,
// toggles its expansion in OnListing. A populated item only gets its children fetched ahead. An
// unpopulated one is queued as urgent, because it is now current, and the busy cursor starts.
void CFTPBrowserDlg::ActivateItem(const wxTreeItemId& item)
{
    if (!m_connected || !item.IsOk())
        return;
    m_currentItem = item;
    m_activatedItem = item;
    if (IsPopulated(item)) {
        m_tree->SetFocus();
        ListUnlistedChildren();
        return;
    }
    RequestListing(GetItemPath(item), item);
    m_busy.Start();
}

// Expanding makes the item current without selecting it, so its children are fetched ahead.
void CFTPBrowserDlg::OnItemExpanding(wxTreeEvent& event)
{
    if (!m_connected)
        return;
    m_currentItem = event.GetItem();
    m_tree->SetFocus();
    ListUnlistedChildren();
}

// A selection change, including one made by SelectWebRoot or OnMakeNewFolder, makes the item
// current and fetches its children ahead.
void CFTPBrowserDlg::OnSelChanged(wxTreeEvent& event)
{
    if (!m_connected || !event.GetItem().IsOk())
        return;
    m_currentItem = event.GetItem();
    m_tree->SetFocus();
    ListUnlistedChildren();
}

// Takes the item id carried by the event and ignores an item without tree data. Children are
// merged only while the item is unpopulated; a later listing of the same item only clears its
// flags and redoes the follow-up.
void CFTPBrowserDlg::OnListing(CEventListing& event)
{
    if (m_ended)
        return;
    const wxTreeItemId item(event.item);
    auto* data = static_cast<CFTPBrowserTreeData*>(m_tree->GetItemData(item));
    if (!data)
        return;
    if (!data->m_populated) {
        // Labels already there (a folder made here before the listing came);
        // a set, since a folder may hold thousands.
        std::set<wxString> labels;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(item, cookie); child.IsOk();
             child = m_tree->GetNextChild(item, cookie))
            labels.insert(m_tree->GetItemText(child));
        for (const CListingEntry& entry : event.entries) {
            // Links are appended even when their label is already there, but their names still
            // join the set, so a folder entry of the same name after them is skipped. Example:
            // with "www" made here, a listing of folders "www" and "logs" adds only "logs".
            if (entry.kind == LISTING_KIND_LINK) {
                AddFolderItem(item, entry.name, true);
                labels.insert(entry.name);
            } else if (labels.insert(entry.name).second) {
                AddFolderItem(item, entry.name, false);
            }
        }
    }
    // Marked populated even when the listing was empty, so the folder is not queued again.
    data->m_populated = true;
    data->m_requested = false;
    // Only the activated item toggles. Double-clicking an unlisted folder expands it when its
    // listing arrives. An item that is only current just has its status and busy cursor cleared.
    if (item == m_activatedItem) {
        m_status->SetLabel(wxString());
        m_busy.Stop();
        if (m_tree->IsExpanded(item))
            m_tree->Collapse(item);
        else
            m_tree->Expand(item);
    } else if (item == m_currentItem) {
        m_status->SetLabel(wxString());
        m_busy.Stop();
    }
    // The root's listing expands it and selects the first web-root name found; the resulting
    // selection change makes that folder current through OnSelChanged.
    if (item == m_root) {
        m_tree->Expand(m_root);
        SelectWebRoot();
    }
    m_tree->Refresh();
    // Fetching ahead continues from whichever item is current now, which the web-root selection
    // may have changed.
    ListUnlistedChildren();
}

// Candidates are tried in kWebRoots order, so "htdocs" wins over "www" when both exist. Labels are
// lower-cased before comparing, so "Public_HTML" matches. Nothing is selected when no candidate is
// present.
void CFTPBrowserDlg::SelectWebRoot()
{
    for (const char* candidate : kWebRoots) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(m_root, cookie); child.IsOk();
             child = m_tree->GetNextChild(m_root, cookie)) {
            if (m_tree->GetItemText(child).Lower() == candidate) {
                m_tree->SelectItem(child);
                return;
            }
        }
    }
}

// A folder the server would not list gets the locked icon in all four states, so it shows locked
// when selected or expanded too. Its tree data is left as it is, so its request flag stays set.
void CFTPBrowserDlg::OnLocked(CEventLocked& event)
{
    if (m_ended)
        return;
    m_busy.Stop();
    const wxTreeItemId item(event.item);
    for (wxTreeItemIcon state : {wxTreeItemIcon_Normal, wxTreeItemIcon_Selected, wxTreeItemIcon_Expanded,
                                 wxTreeItemIcon_SelectedExpanded})
        m_tree->SetItemImage(item, BROWSER_IMAGE_LOCKED, state);
    // Nothing is coming for the folder; the status line named it.
    if (item == m_currentItem || item == m_activatedItem)
        m_status->SetLabel(wxString());
}

// Shows the thread's message; m_connected is not changed, so browsing goes on afterwards.
void CFTPBrowserDlg::OnBrowserError(CEventBrowserError& event)
{
    if (m_ended)
        return;
    m_status->SetLabel(wxString());
    m_busy.Stop();
    wxMessageBox(event.message, _("Setup"), wxOK | wxICON_EXCLAMATION, this);
}

// The new dialog's parent path is the selected folder's path, or "/" for the root or no selection,
// even under SFTP where GetItemPath gives the root as "/~". The folder creation is queued as
// urgent, with the selected item's id.
void CFTPBrowserDlg::OnMakeNewFolder(wxCommandEvent&)
{
    wxTreeItemId selected = m_tree->GetSelection();
    const wxString parentPath = selected.IsOk() && selected != m_root ? GetItemPath(selected) : wxString("/");
    // With nothing selected the new folder goes where the path says: home.
    if (!selected.IsOk())
        selected = m_root;
    CFTPBrowserNewDlg dialog(wxString(), parentPath, this, ID_NEW_FOLDER_DIALOG, _("New FTP Folder"),
                             wxDefaultPosition, wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxString name = dialog.GetFolderName();
    m_manager->QueueMkDir(dialog.GetParentPath(), name, selected.GetID(), true);
    // Shown at once, before the server answered; a failure comes later as
    // a message and the item stays. The checked name is compared, so a name
    // typed with blanks around it adds no second item of the same label.
    if (FindChild(selected, name).IsOk())
        return;
    // The new item starts unpopulated, so selecting it queues its listing like any other folder.
    const wxTreeItemId added = AddFolderItem(selected, name, false);
    m_tree->Expand(selected);
    m_tree->SelectItem(added);
    m_tree->SetFocusedItem(added);
}

// m_ended is set first so events already queued are dropped; then the trust prompt and threads are
// stopped.
void CFTPBrowserDlg::EndBrowsing()
{
    m_ended = true;
    m_trust.Cancel();
    m_manager->Stop();
}

// The path is read before EndModal. With nothing selected it stays empty, and the root gives "/"
// or "/~".
void CFTPBrowserDlg::OnOK(wxCommandEvent&)
{
    wxBusyCursor hourglass;
    EndBrowsing();
    const wxTreeItemId selected = m_tree->GetSelection();
    m_resultPath = selected.IsOk() ? GetItemPath(selected) : wxString();
    EndModal(wxID_OK);
}

// IsModal guards EndModal, since a close can reach this when the dialog is not shown modally.
void CFTPBrowserDlg::OnCancel(wxCommandEvent&)
{
    m_busy.Stop();
    EndBrowsing();
    if (IsModal())
        EndModal(wxID_CANCEL);
}

// A close from the window frame takes the same path as the Cancel button.
void CFTPBrowserDlg::OnClose(wxCloseEvent&)
{
    wxCommandEvent press(wxEVT_BUTTON, ID_CANCEL);
    OnCancel(press);
}
