/*
 * The configuration dialog, which runs its transfers through its own CInstallSession and acts as
 * that session's front end. The constructor builds the controls and starts a fetch at once. While
 * a task runs, the controls are disabled and m_busy is started. The session reaches the dialog
 * through Ask, WakeFrontEnd (which moves Pump onto the UI thread with CallAfter),
 * StartTimer/StopTimer on m_sessionTimer, and OnConfigurationDone with each task's result.
 * OnConfigurationDone stops the busy state, retries, or ends the dialog. m_exitAfterSave and
 * m_launchAfterSave carry the user's choice across a save until its result arrives.
 */
#include "configurator/Configurator.h"

#include "configurator/ConfigAddresses.h"
#include "configurator/Editor.h"
#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"
#include "platform/ShellOpener.h"
#include "reporting/HTTPAuthDlg.h"
#include "reporting/QuestionDialog.h"
#include "resources/ProgramIcon.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace
{

// The narrowest width, in pixels, that a column drag may leave. OnColumnEndDrag enforces it.
const int kMinColumnWidth = 70;

} // namespace

CConfigurator::CConfigurator(wxWindow* parent, CInstaller* installer, CPackageDescriptor* descriptor,
                             wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                             long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog"), m_installer(installer),
      m_descriptor(descriptor), m_files(*descriptor), m_busy({this})
{
    // The session is created before the controls. Its timer ticks are forwarded to OnTimer, and
    // StartTimer arms the timer for a single shot.
    m_session = std::make_unique<CInstallSession>(*m_installer, *this);
    m_sessionTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_session->OnTimer(); });
    CreateControls();
    UseProgramIcon(this);
    // Fit sizes the dialog to its contents, and SetSizeHints then stops it from shrinking below
    // that size.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre();
    // The fetch starts last because it writes the list's state column and disables buttons, so
    // every control must already exist.
    StartFetch();
}

CConfigurator::~CConfigurator()
{
    // No worker may report into a dialog that is gone: the session stops
    // them as it ends.
    m_sessionTimer.Stop();
    // The timer stops before the session is reset so that no tick reaches a session that is gone.
    m_session.reset();
    m_busy.Stop();
}

wxString CConfigurator::ProductName() const
{
    return FromAnsi(m_descriptor->GetProductName());
}

wxString CConfigurator::ToolCaption() const
{
    return ProductName() + " " + _("Configuration");
}

void CConfigurator::CreateControls()
{
    const wxColour white(255, 255, 255);
    const wxString product = ProductName();
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* header = new wxPanel(this, ID_HEADER, wxDefaultPosition, wxSize(300, -1), wxTAB_TRAVERSAL);
    header->SetBackgroundColour(white);
    auto* headerColumn = new wxBoxSizer(wxVERTICAL);
    wxString welcome = _("Welcome to the *** configuration tool");
    // The "***" placeholder takes the product name, so a translation can put the name anywhere in
    // the sentence.
    welcome.Replace("***", product);
    auto* welcomeText = new wxStaticText(header, wxID_STATIC, welcome);
    welcomeText->SetFont(wxFontInfo(8).FaceName("Tahoma").Bold());
    welcomeText->SetBackgroundColour(white);
    headerColumn->Add(welcomeText, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    auto* instruction = new wxStaticText(
        header, wxID_STATIC, _("Double-click an item below to edit, then click Save to commit changes"));
    instruction->SetBackgroundColour(white);
    headerColumn->Add(instruction, 0, wxALL, 10);
    header->SetSizer(headerColumn);
    column->Add(header, 0, wxEXPAND);
    column->Add(new wxStaticLine(this, wxID_STATIC), 0, wxEXPAND);

    column->Add(new wxStaticText(this, wxID_STATIC, _("Items to configure")), 0, wxLEFT | wxRIGHT | wxTOP,
                10);
    m_list = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(380, 140),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    m_list->SetName(_("Items to configure"));
    m_list->InsertColumn(0, _("Item"));
    m_list->InsertColumn(1, _("State"));
    // There is one row per file in the same order, so a row index doubles as the file index in
    // m_files everywhere below.
    for (size_t i = 0; i < m_files.Count(); ++i)
        m_list->InsertItem(static_cast<long>(i), m_files.GetItemName(i));
    column->Add(m_list, 1, wxEXPAND | wxALL, 10);

    const CAccountRecord& account = GetAccountRecord();
    const bool remote = m_installer->IsRemote();
    // A remote install titles the box by protocol and shows user and target URL. A local install
    // titles it Install Folder, hides the user row and shows the local folder.
    wxString boxTitle = account.protocol == PROTOCOL_SFTP ? _("SFTP Settings") : _("FTP Settings");
    if (!remote)
        boxTitle = _("Install Folder");
    auto* boxSizer = new wxStaticBoxSizer(wxVERTICAL, this, boxTitle);
    m_box = boxSizer->GetStaticBox();
    // Two columns with 5-pixel gaps. Column 1, the values, takes any extra width.
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1, 1);
    m_userLabel = new wxStaticText(m_box, wxID_STATIC, _("User:"), wxDefaultPosition, wxSize(100, -1));
    m_userValue = new wxStaticText(m_box, wxID_STATIC, remote ? account.userName : wxString());
    grid->Add(m_userLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_userValue, 1, wxEXPAND);
    grid->Add(new wxStaticText(m_box, wxID_STATIC, _("Target:"), wxDefaultPosition, wxSize(100, -1)), 0,
              wxALIGN_CENTER_VERTICAL);
    m_targetValue = new wxStaticText(m_box, wxID_STATIC,
                                     remote ? CCurlManager::GetHostPortFolderUrl(account)
                                            : m_installer->GetLocalFolder());
    grid->Add(m_targetValue, 1, wxEXPAND);
    if (!remote) {
        m_userLabel->Hide();
        m_userValue->Hide();
    }
    boxSizer->Add(grid, 0, wxEXPAND | wxALL, 5);
    column->Add(boxSizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(this, ID_HELP, _("Help")), 0, wxALL, 5);
    m_save = new wxButton(this, ID_SAVE, _("Save"));
    row->Add(m_save, 0, wxALL, 5);
    m_launch = new wxButton(this, ID_LAUNCH, _("Launch"));
    row->Add(m_launch, 0, wxALL, 5);
    row->AddStretchSpacer(1);
    m_close = new wxButton(this, ID_CLOSE, _("Close"));
    row->Add(m_close, 0, wxALL, 5);
    column->Add(row, 0, wxEXPAND | wxALL, 5);
    SetSizer(column);

    SetTitle(product + " " + _("Configuration"));
    SetCursor(wxCursor(wxCURSOR_ARROW));
    // Escape works the Close button, with its question.
    SetEscapeId(ID_CLOSE);

    // Selecting and deselecting both re-enable the controls through the same handler.
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, &CConfigurator::OnItemSelected, this);
    m_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &CConfigurator::OnItemSelected, this);
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CConfigurator::OnItemActivated, this);
    m_list->Bind(wxEVT_LIST_COL_END_DRAG, &CConfigurator::OnColumnEndDrag, this);
    Bind(wxEVT_BUTTON, &CConfigurator::OnHelp, this, ID_HELP);
    Bind(wxEVT_BUTTON, &CConfigurator::OnSave, this, ID_SAVE);
    Bind(wxEVT_BUTTON, &CConfigurator::OnLaunch, this, ID_LAUNCH);
    Bind(wxEVT_BUTTON, &CConfigurator::OnClose, this, ID_CLOSE);
    Bind(wxEVT_CLOSE_WINDOW, &CConfigurator::OnCloseWindow, this);
}

// Worker thread: nothing of the dialog is touched here.
CAnswer CConfigurator::Ask(const CQuestion& question)
{
    return AskInWindow(this, question, ToolCaption());
}

void CConfigurator::WakeFrontEnd()
{
    // Any thread. One pending call drains everything queued so far.
    if (m_pumpQueued.exchange(true))
        return;
    // exchange returns the previous flag, so only the first wake queues a call and later wakes
    // return at once. The flag is cleared before Pump runs, so a wake that arrives during Pump
    // queues a fresh call.
    CallAfter([this] {
        m_pumpQueued = false;
        // The session is checked because the destructor resets it, and a queued call could run
        // after that.
        if (m_session)
            m_session->Pump();
    });
}

bool CConfigurator::Open(const wxString& target, EShellVerb verb)
{
    return ShellOpen(target, verb);
}

void CConfigurator::StartTimer(int milliseconds)
{
    // A single shot each time; the session asks again for each further tick.
    m_sessionTimer.StartOnce(milliseconds);
}

void CConfigurator::StopTimer()
{
    m_sessionTimer.Stop();
}

wxString CConfigurator::GetItemState(int row) const
{
    return m_list->GetItemText(row, 1);
}

wxString CConfigurator::GetTargetText() const
{
    return m_targetValue->GetLabel();
}

bool CConfigurator::IsUserShown() const
{
    return m_userLabel->IsShown() && m_userValue->IsShown();
}

void CConfigurator::StartFetch()
{
    // Resets the file set, marks every row as downloading, disables the controls and shows the
    // busy cursor before the task starts.
    m_files.Resize();
    SetAllStates(EConfigFileState::DOWNLOADING);
    UpdateControls(false);
    m_busy.Start();
    StartFetchTask();
}

void CConfigurator::StartFetchTask()
{
    // Kept apart from StartFetch so that a retry restarts the task without touching row states or
    // the busy cursor.
    m_session->FetchConfiguration();
}

void CConfigurator::StartSave()
{
    // Sends the records as they stand in m_files, edits included. A retry calls it directly, as
    // for the fetch.
    m_session->SaveConfiguration(m_files.Records());
}

void CConfigurator::SetItemState(int row, const wxString& text)
{
    m_list->SetItem(row, 1, text);
    // The column is refitted on each change because state texts differ in length.
    FitColumn(1);
}

void CConfigurator::SetAllStates(EConfigFileState state)
{
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        SetItemState(row, ConfigFileStateText(state));
}

// The larger of the header's width and the contents' width.
void CConfigurator::FitColumn(int column)
{
    // For example, if the contents need 50 pixels and the header needs 80, the column gets 80.
    m_list->SetColumnWidth(column, wxLIST_AUTOSIZE);
    const int contents = m_list->GetColumnWidth(column);
    m_list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    const int header = m_list->GetColumnWidth(column);
    m_list->SetColumnWidth(column, std::max(contents, header));
}

void CConfigurator::RefreshItemStates()
{
    // The loop is bounded by both counts so it never addresses a row or file that is not there.
    for (size_t i = 0; i < m_files.Count() && static_cast<int>(i) < m_list->GetItemCount(); ++i)
        m_list->SetItem(static_cast<long>(i), 1, ConfigFileStateText(m_files.State(i)));
    FitColumn(0);
    FitColumn(1);
}

void CConfigurator::UpdateControls(bool enable)
{
    m_list->Enable(enable);
    m_close->Enable(enable);
    m_save->Enable(enable);
    // Launch needs CanLaunch as well as the general enable.
    m_launch->Enable(enable && CanLaunch(*m_installer));
}

void CConfigurator::EditItem(int row)
{
    // Out-of-range rows, such as -1, do nothing.
    if (row < 0 || static_cast<size_t>(row) >= m_files.Count())
        return;
    const size_t index = static_cast<size_t>(row);
    {
        // The editor lives in its own scope so it is destroyed before the list is refreshed. Its
        // text replaces the file's text only on OK.
        CEditor editor(this, CEditor::ID_EDITOR, _("Editor"), wxDefaultPosition, wxSize(800, 500),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
        editor.LoadText(m_files.GetText(index), m_files.GetExtension(index));
        if (editor.ShowModal() == wxID_OK)
            m_files.SetText(index, editor.GetText());
    }
    RefreshItemStates();
    m_save->SetFocus();
    UpdateControls(true);
    // When edits remain unsaved, focus goes to Save.
    if (m_files.HasUnsavedItems())
        m_save->SetFocus();
}

void CConfigurator::SaveItems()
{
    // The outcome arrives later in OnConfigurationDone, which re-enables the controls.
    SetAllStates(EConfigFileState::SAVING);
    UpdateControls(false);
    m_busy.Start();
    StartSave();
}

void CConfigurator::LaunchApplication()
{
    // If the user answers Yes, the launch is deferred: m_launchAfterSave makes OnConfigurationDone
    // call LaunchApplication again after a successful save. If the user answers No, the launch
    // goes ahead without saving.
    if (m_files.HasUnsavedItems()) {
        const wxString question = _("A configuration file has not been saved to the server.") + "\n" +
                                  _("Save file before launch?");
        if (wxMessageBox(question, ProductName(), wxYES_NO | wxICON_QUESTION, this) == wxYES) {
            m_launchAfterSave = true;
            SaveItems();
            return;
        }
    }
    const wxString address = LaunchAddress(*m_installer);
    // An empty address means there is nothing to open.
    if (address.empty())
        return;
    m_installer->Log("Opening the application: " + address + "\n");
    ShellOpen(address, SHELL_OPEN);
}

void CConfigurator::ConfirmClose()
{
    // Cancel keeps the dialog open. Yes saves, and OnConfigurationDone ends the dialog once
    // m_exitAfterSave is seen. No, or having no unsaved edits, ends it at once with wxID_OK.
    if (m_files.Count() > 0 && m_files.HasUnsavedItems()) {
        const wxString question = _("A configuration file has been edited locally\nbut not saved to the "
                                    "server.\n\n") +
                                  _("Apply changes before exiting?");
        const int answer = wxMessageBox(question, ToolCaption(), wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
        if (answer == wxCANCEL)
            return;
        if (answer == wxYES) {
            m_exitAfterSave = true;
            SaveItems();
            return;
        }
    }
    EndModal(wxID_OK);
}

void CConfigurator::EndModal(int retCode)
{
    // Only a cancelled end skips recording the configured product.
    if (retCode != wxID_CANCEL)
        RecordProductConfigured(*m_installer, m_files);
    // When the dialog was not shown modally, it is hidden instead of ending a modal loop.
    if (IsModal())
        wxDialog::EndModal(retCode);
    else
        Hide();
}

bool CConfigurator::AskPassword()
{
    const CAccountRecord& account = GetAccountRecord();
    // The prompt starts with the account's user name and an empty password.
    CHTTPAuthDlg prompt(this, ProductName(), CHTTPAuthDlg::MODE_FTP_PASSWORD, account.userName, wxString());
    if (prompt.ShowModal() != wxID_OK)
        return false;
    // The tasks log in with the account record's password.
    GetAccountRecord().password = prompt.m_password;
    return true;
}

void CConfigurator::OnItemSelected(wxListEvent& event)
{
    UpdateControls(true);
    // Skip lets the list's own handling of the event continue.
    event.Skip();
}

void CConfigurator::OnItemActivated(wxListEvent& event)
{
    EditItem(static_cast<int>(event.GetIndex()));
}

void CConfigurator::OnColumnEndDrag(wxListEvent& event)
{
    const int column = event.GetColumn();
    if (column < 0)
        return;
    // A drag that leaves a column narrower than the minimum is undone by restoring the minimum
    // width and vetoing the drag.
    if (m_list->GetColumnWidth(column) < kMinColumnWidth) {
        m_list->SetColumnWidth(column, kMinColumnWidth);
        event.Veto();
    }
}

void CConfigurator::OnHelp(wxCommandEvent& event)
{
    ShellOpen(m_installer->GetHelpUrl(HELP_CONFIGURE), SHELL_OPEN);
    event.Skip();
}

void CConfigurator::OnSave(wxCommandEvent& event)
{
    // A plain Save drops any earlier wish to launch afterwards.
    m_launchAfterSave = false;
    SaveItems();
}

void CConfigurator::OnLaunch(wxCommandEvent& event)
{
    // The flag is cleared here; LaunchApplication sets it again if the user chooses to save first.
    m_launchAfterSave = false;
    LaunchApplication();
}

void CConfigurator::OnClose(wxCommandEvent& event)
{
    ConfirmClose();
}

// The window manager's close: only when Close could be pressed.
void CConfigurator::OnCloseWindow(wxCloseEvent& event)
{
    // The close is always vetoed, so the window is never destroyed this way. ConfirmClose decides
    // through EndModal, and while a task runs (Close disabled) nothing happens.
    if (event.CanVeto())
        event.Veto();
    if (m_close->IsEnabled())
        ConfirmClose();
}

void CConfigurator::OnConfigurationDone(const CConfigTaskResult& result)
{
    // On failure, a refused login asks for the password again, and any other failure shows the
    // first message and offers a retry. Declining either ends the dialog with wxID_CANCEL.
    // Accepting restarts the same kind of task with the busy cursor still running.
    if (!result.ok) {
        if (result.loginRefused) {
            m_installer->Log("The server refused the password; asking for it again.\n");
            if (!AskPassword()) {
                m_busy.Stop();
                EndModal(wxID_CANCEL);
                return;
            }
        } else {
            // A save reports every file that failed; the first report answers
            // for the task, the rest of it is in the log.
            const wxString what = result.messages.empty()
                                      ? _("The configuration files could not be transferred.")
                                      : result.messages.front();
            if (wxMessageBox(what + "\n\n" + _("Retry?"), ToolCaption(), wxYES_NO | wxICON_EXCLAMATION,
                             this) != wxYES) {
                m_busy.Stop();
                EndModal(wxID_CANCEL);
                return;
            }
        }
        if (result.save)
            StartSave();
        else
            StartFetchTask();
        return;
    }
    // From here on, the task succeeded.
    m_busy.Stop();
    if (!result.reply.empty())
        wxMessageBox(result.reply, ProductName(), wxOK, this);
    if (result.save) {
        // After a save, the installer's post-install page is opened if it gives one.
        const wxString page = PostInstallAddressAfterSave(*m_installer);
        if (!page.empty())
            ShellOpen(page, SHELL_OPEN);
    }
    // An exit requested from ConfirmClose ends the dialog here, before the files are reloaded.
    if (m_exitAfterSave) {
        EndModal(wxID_OK);
        return;
    }
    // Reloads the file set and shows the new states before the controls are re-enabled.
    m_files.Reload();
    RefreshItemStates();
    UpdateControls(true);
    // A fetch ends here; the rest handles only a save.
    if (!result.save)
        return;
    // A launch that waited on this save runs now. Otherwise Launch gets focus if it is enabled.
    if (m_launchAfterSave)
        LaunchApplication();
    else if (m_launch->IsEnabled())
        m_launch->SetFocus();
}
