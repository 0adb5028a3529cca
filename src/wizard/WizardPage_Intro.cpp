/*
 * Builds the start page: the welcome text, a choice between a fresh install and configuring or
 * continuing a saved installation, and a list of saved installations read through CInstallConfig.
 * The list is filled the first time the page is reached going forward. When nothing is saved or
 * worth offering, the choice buttons and the list are removed and only the welcome remains. Each
 * change of choice, selection or list contents marks a reload as pending, tells the wizard whether
 * a row is selected and updates Next. The pending reload copies the chosen saved account into the
 * account record, either when the toolkit asks GetNext while this page is shown or when the page
 * is left going forward.
 */
#include "wizard/WizardPage_Intro.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "wizard/MyWizard.h"
#include "wizard/PackageText.h"
#include "wizard/WizardPage_FTP_Account.h"

#include <algorithm>
#include <vector>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{

// Window ids of the content panel, the list and the three choice buttons; the event bindings
// filter on them.
enum {
    ID_CONTENT = 10002,
    ID_LIST = 10001,
    ID_FRESH = 10063,
    ID_CONFIGURE = 10068,
    ID_CONTINUE = 10062,
};

// Column indices of the list. COLUMN_COUNT sizes the minimum width table and bounds the resize
// check.
enum { COLUMN_DOMAIN, COLUMN_DIRECTORY, COLUMN_USER, COLUMN_VERSION, COLUMN_COUNT };

// Narrower than this a column is set back when the user drags it.
const int kMinimumColumnWidth[COLUMN_COUNT] = {80, 100, 50, 100};
// The directory column's fitted content width is capped here before the heading width is
// considered.
const int kMaximumDirectoryWidth = 320;
// Long texts (and translations) wrap rather than widen the wizard.
const int kTextWidth = 520;

// Configure is only offered when the package descriptor lists config files.
bool HasConfigurableItems(const CInstaller& installer)
{
    return !installer.GetDescriptor().GetConfigFiles().empty();
}

// complete is true only for the configured and installed stages. For example, verified plus
// post-install without configured gives "installed" with complete true; verified alone gives
// "incomplete" with complete false.
wxString StageText(const CStepRecord& steps, bool& complete)
{
    const bool uploaded = steps[STEP_PACKAGE_UPLOADED];
    const bool verified = steps[STEP_PRODUCT_VERIFIED];
    const bool postInstall = steps[STEP_POST_INSTALL_SCRIPT];
    const bool configured = steps[STEP_PRODUCT_CONFIGURED];
    complete = true;
    if (configured && verified && postInstall)
        return _("configured");
    if (verified && postInstall)
        return _("installed");
    complete = false;
    if (verified)
        return _("incomplete");
    if (uploaded)
        return _("uploaded");
    return _("not uploaded");
}

// The folder and the package folder inside it, as the user knows them.
wxString JoinFolder(const wxString& folder, const wxString& packageFolder)
{
    // For example, "/var/www" and "app" give "/var/www/app", "/var/www/" and "app" give the same,
    // and an empty folder gives just "app".
    if (folder.empty() || packageFolder.empty() || folder.EndsWith("/"))
        return folder + packageFolder;
    return folder + "/" + packageFolder;
}

} // namespace

WizardPage_Intro::WizardPage_Intro(MyWizard* wizard) : CWizardPage(wizard, PAGE_INTRO)
{
    const wxColour white(255, 255, 255);
    const wxString product = PackageText(wizard->GetDescriptor().GetProductName());
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // The side bitmap is optional; without it the content panel takes the whole row.
    wxBitmap side = wizard->LoadSideBitmap("res/wiz.png");
    if (side.IsOk())
        row->Add(new wxStaticBitmap(this, wxID_STATIC, side), 0, 0, 0);

    m_content = new wxPanel(this, ID_CONTENT);
    m_content->SetBackgroundColour(white);
    row->Add(m_content, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* heading = new wxStaticText(m_content, wxID_STATIC,
                                     wxString::Format(_("Welcome to the %s\nInstallation Wizard"), product));
    heading->SetFont(wxFontInfo(14).Family(wxFONTFAMILY_SWISS));
    column->Add(heading, 0, wxALL, 10);
    m_description = new wxStaticText(
        m_content, wxID_STATIC,
        wxString::Format(
            _("This wizard will install %s onto your local machine or a remote server.\n\nClick Next "
              "to continue or Cancel to exit"),
            product));
    m_description->Wrap(kTextWidth);
    column->Add(m_description, 0, wxALL, 10);

    m_fresh = new wxRadioButton(m_content, ID_FRESH, _("Fresh install"), wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP);
    m_fresh->SetValue(true);
    column->Add(m_fresh, 0, wxLEFT | wxTOP, 10);
    m_configure = new wxRadioButton(m_content, ID_CONFIGURE, _("Configure previous install"));
    column->Add(m_configure, 0, wxLEFT | wxTOP, 10);
    m_continue = new wxRadioButton(m_content, ID_CONTINUE, _("Continue previous install"));
    column->Add(m_continue, 0, wxLEFT | wxTOP, 10);

    m_listLabel = new wxStaticText(m_content, wxID_STATIC, _("Select previous installation"));
    column->Add(m_listLabel, 0, wxLEFT | wxRIGHT | wxTOP, 20);
    m_list = new wxListCtrl(m_content, ID_LIST, wxDefaultPosition, wxSize(350, 200),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    m_list->SetName(_("Select previous installation"));
    column->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 20);
    m_content->SetSizer(column);

    // Configure is removed before the list is read when there is nothing to configure.
    if (!HasConfigurableItems(wizard->GetInstaller()))
        RemoveButton(m_configure);
    SetSizer(row);

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Intro::OnIntroShown, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Intro::OnIntroLeaving, this);
    for (int id : {ID_FRESH, ID_CONFIGURE, ID_CONTINUE})
        Bind(wxEVT_RADIOBUTTON, &WizardPage_Intro::OnChoiceChanged, this, id);
    Bind(wxEVT_LIST_ITEM_SELECTED, &WizardPage_Intro::OnChoiceChanged, this, ID_LIST);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &WizardPage_Intro::OnChoiceChanged, this, ID_LIST);
    Bind(wxEVT_LIST_KEY_DOWN, &WizardPage_Intro::OnListKey, this, ID_LIST);
    Bind(wxEVT_LIST_COL_END_DRAG, &WizardPage_Intro::OnColumnResized, this, ID_LIST);
}

// The pointer is taken by reference so that the member becomes null. Every other use checks for
// null, so a removed button reads as not chosen. The button is detached from its sizer before it
// is destroyed.
void WizardPage_Intro::RemoveButton(wxRadioButton*& button)
{
    if (!button)
        return;
    button->GetContainingSizer()->Detach(button);
    button->Destroy();
    button = nullptr;
}

// Checked in the order fresh, continue, configure; null buttons are skipped. With every button
// removed the result is START_FRESH.
int WizardPage_Intro::GetChosenStartMode() const
{
    if (m_fresh && m_fresh->GetValue())
        return START_FRESH;
    if (m_continue && m_continue->GetValue())
        return START_CONTINUE;
    if (m_configure && m_configure->GetValue())
        return START_CONFIGURE;
    return START_FRESH;
}

long WizardPage_Intro::GetSelectedRow() const
{
    // A hidden list means no previous installation was found, so there is no selection.
    if (!m_list->IsShown())
        return -1;
    return m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

wxString WizardPage_Intro::RowName(long row) const
{
    // Item data is the row index at fill time, not the current row, because deleting rows shifts
    // indices. An unknown key gives an empty name.
    auto found = m_rowNames.find(static_cast<long>(m_list->GetItemData(row)));
    return found == m_rowNames.end() ? wxString() : found->second;
}

wxWizardPage* WizardPage_Intro::GetNext() const
{
    // The toolkit asks for the next page from a const page; loading the
    // selection is what makes the answer right. Only while the page is shown:
    // the toolkit also walks the chain to size the window.
    auto* self = const_cast<WizardPage_Intro*>(this);
    if (m_reloadPending && m_wizard->GetCurrentPage() == this)
        self->ReloadSelection();
    CRouteFacts facts = m_wizard->GetRouteFacts();
    facts.startMode = GetChosenStartMode();
    const EWizardPage next = RouteNext(PAGE_INTRO, facts);
    // A fresh install chosen with a saved row still selected puts the FTP page on the saved
    // protocol's tab.
    if (next == PAGE_FTP_ACCOUNT && facts.startMode == START_FRESH && facts.previousSelected) {
        auto* ftp = static_cast<WizardPage_FTP_Account*>(m_wizard->GetPage(PAGE_FTP_ACCOUNT));
        ftp->SetProtocolChoice(m_selectionSftp);
    }
    return m_wizard->GetPage(next);
}

void WizardPage_Intro::ReloadSelection()
{
    CInstaller& installer = m_wizard->GetInstaller();
    const long row = GetSelectedRow();
    if (row >= 0) {
        CAccountRecord& account = GetAccountRecord();
        // The password is cleared and never loaded from the saved installation, so it must be
        // typed again.
        account.password.clear();
        CInstallConfig config(installer, installer.GetDescriptor());
        if (config.Load(RowName(row))) {
            account.host = config.GetHost();
            account.userName = config.GetUserName();
            account.remoteFolder = config.GetRemoteFolder();
            const int port = config.GetPort();
            // A saved port of 21 or 22 is stored as 0; any other port, such as 2222, is kept as it
            // is.
            account.port = (port == 21 || port == 22) ? 0 : port;
            // Any protocol other than FTP selects the SFTP tab.
            m_selectionSftp = config.GetProtocol() != PROTOCOL_FTP;
            // Built after the account is in place, so that the copy names
            // the saved account and not the one before it.
            m_wizard->GetSelectedInstallation() = CTarget(installer);
            if (installer.IsRemote()) {
                auto* ftp = static_cast<WizardPage_FTP_Account*>(m_wizard->GetPage(PAGE_FTP_ACCOUNT));
                ftp->SetProtocolChoice(m_selectionSftp);
            }
        }
    }
    // A fresh start clears the recorded steps, the verification state and the server capabilities,
    // and picks a new work folder name, whether or not a row is selected.
    if (GetChosenStartMode() == START_FRESH) {
        installer.GetSteps().fill(false);
        installer.ClearVerified();
        installer.ResetServerCapabilities();
        installer.NewWorkFolderName();
    }
}

bool WizardPage_Intro::FillList()
{
    CInstaller& installer = m_wizard->GetInstaller();
    // Offering the list is worthwhile if there are configurable items or if any saved installation
    // is incomplete.
    bool worth = HasConfigurableItems(installer);
    CInstallConfig config(installer, installer.GetDescriptor());
    std::vector<wxString> names;
    config.ListSavedInstallations(names);

    m_list->ClearAll();
    m_rowNames.clear();
    m_list->InsertColumn(COLUMN_DOMAIN, _("Domain"), wxLIST_FORMAT_LEFT);
    m_list->InsertColumn(COLUMN_DIRECTORY, _("Directory"), wxLIST_FORMAT_LEFT);
    m_list->InsertColumn(COLUMN_USER, _("User"), wxLIST_FORMAT_LEFT);
    m_list->InsertColumn(COLUMN_VERSION, _("Version (stage)"), wxLIST_FORMAT_LEFT);

    bool allComplete = true;
    for (size_t i = 0; i < names.size(); ++i) {
        const long row = static_cast<long>(i);
        CTarget target;
        config.ReadTarget(names[i], target);
        const wxString version = config.ReadProductVersion(names[i]);
        CStepRecord steps{};
        config.ReadSteps(names[i], steps);
        // The row index becomes the key in m_rowNames and, below, the item's data, which keeps
        // name lookups right after deletions.
        m_rowNames[row] = names[i];

        if (target.IsRemote()) {
            m_list->InsertItem(row, target.GetHost());
            m_list->SetItem(row, COLUMN_DIRECTORY,
                            JoinFolder(target.GetRemoteFolder(), target.GetPackageFolderName()));
            m_list->SetItem(row, COLUMN_USER, target.GetUserName());
        } else {
            m_list->InsertItem(row, _("Local Install"));
            m_list->SetItem(row, COLUMN_DIRECTORY,
                            JoinFolder(target.GetLocalFolder(), target.GetPackageFolderName()));
        }
        bool complete = true;
        const wxString stage = StageText(steps, complete);
        if (!complete) {
            worth = true;
            allComplete = false;
        }
        m_list->SetItem(row, COLUMN_VERSION, version + " (" + stage + ")");
        m_list->SetItemData(row, row);
    }
    // Continue is only useful for an incomplete installation, so it is removed when every saved
    // entry is complete, including when there are none.
    if (allComplete)
        RemoveButton(m_continue);

    // Each column is first fitted to its contents (capping the directory column), then to its
    // heading, and the larger of the two is used, never less than the minimum. For example, a
    // directory column of 450 is capped to 320, beats a heading of 70 and a minimum of 100, and
    // stays 320; a version column with contents of 60 and a heading of 110 gets 110.
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        m_list->SetColumnWidth(column, wxLIST_AUTOSIZE);
        int width = m_list->GetColumnWidth(column);
        if (column == COLUMN_DIRECTORY)
            width = std::min(width, kMaximumDirectoryWidth);
        // The headings stay readable over short or empty contents.
        m_list->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
        width = std::max(width, m_list->GetColumnWidth(column));
        m_list->SetColumnWidth(column, std::max(width, kMinimumColumnWidth[column]));
    }
    return worth;
}

void WizardPage_Intro::NoteSelection()
{
    // The wizard's route facts use this to decide where Next leads.
    m_wizard->SetPreviousInstallationSelected(GetSelectedRow() >= 0);
}

void WizardPage_Intro::UpdateChoice()
{
    // The list is enabled again on every update, whichever choice is made.
    m_list->Enable();
    m_listLabel->Enable();
    m_list->SetBackgroundColour(wxColour(255, 255, 255));
    const int mode = GetChosenStartMode();
    const long row = GetSelectedRow();
    if (mode == START_FRESH) {
        m_wizard->EnableNext(true);
        return;
    }
    if (row < 0) {
        m_wizard->EnableNext(false);
        return;
    }
    // Continue needs an installation that has not passed the upload, verification and post-install
    // steps; a finished one disables Next.
    if (mode == START_CONTINUE) {
        CInstaller& installer = m_wizard->GetInstaller();
        CInstallConfig config(installer, installer.GetDescriptor());
        CStepRecord steps{};
        config.ReadSteps(RowName(row), steps);
        const bool finished =
            steps[STEP_PACKAGE_UPLOADED] && steps[STEP_PRODUCT_VERIFIED] && steps[STEP_POST_INSTALL_SCRIPT];
        m_wizard->EnableNext(!finished);
        return;
    }
    // Configure with a selected row can always go on.
    m_wizard->EnableNext(true);
}

void WizardPage_Intro::OnIntroShown(wxWizardEvent& event)
{
    m_wizard->EnableNext(true);
    // Nothing lies before this page, whichever page the toolkit was started on.
    m_wizard->EnableBack(false);
    // The list is filled only once, on the first arrival going forward; later visits keep its
    // state.
    if (event.GetDirection() && !m_filled) {
        m_filled = true;
        m_noPreviousInstallation = true;
        CInstaller& installer = m_wizard->GetInstaller();
        std::vector<wxString> names;
        // FillList reads the saved names again itself; this call only asks whether any exist.
        const bool saved = CInstallConfig(installer, installer.GetDescriptor()).ListSavedInstallations(names);
        if (saved && FillList()) {
            m_noPreviousInstallation = false;
            m_description->SetLabel(
                _("A previous installation of this package has been detected.\n") +
                _("Choose an option below to modify an existing installation or\ninstall a "
                  "fresh copy.\n"));
            m_description->Wrap(kTextWidth);
            if (m_fresh)
                m_fresh->SetValue(true);
        }
        // Without previous installations all three buttons are removed, so GetChosenStartMode
        // gives START_FRESH.
        if (m_noPreviousInstallation) {
            RemoveButton(m_configure);
            RemoveButton(m_continue);
            RemoveButton(m_fresh);
            m_list->Hide();
            m_listLabel->Hide();
        }
        m_content->Layout();
        Layout();
    }
    event.Skip();
}

void WizardPage_Intro::OnIntroLeaving(wxWizardEvent& event)
{
    CInstaller& installer = m_wizard->GetInstaller();
    const int mode = GetChosenStartMode();
    // A pending reload is done when the page is left going forward, and the flag is then cleared.
    if (event.GetDirection() && m_reloadPending) {
        ReloadSelection();
        m_reloadPending = false;
    }
    // The chosen mode is stored in the model's start phase when that phase exists.
    if (CPhase* start = installer.GetModel().GetPhase(PHASE_START))
        start->SetValue(kStartModeKey, mode);
    if (mode == START_FRESH && GetSelectedRow() < 0) {
        installer.SetWebAddress(wxString("http://"));
        installer.SetWebUserName(wxString());
        installer.SetWebPassword(wxString());
        installer.SetLocalFolder(wxString());
    }
    event.Skip();
}

void WizardPage_Intro::OnChoiceChanged(wxCommandEvent& event)
{
    // The account is reloaded lazily, on GetNext or when the page is left, not on each click.
    m_reloadPending = true;
    NoteSelection();
    UpdateChoice();
    event.Skip();
}

void WizardPage_Intro::OnListKey(wxListEvent& event)
{
    // Skipped first so the list's own key handling runs even when this returns early.
    event.Skip();
    const int key = event.GetKeyCode();
    const long row = GetSelectedRow();
    // Only Delete or Backspace with a selected row removes a saved installation.
    if ((key != WXK_DELETE && key != WXK_BACK) || row < 0)
        return;
    CInstaller& installer = m_wizard->GetInstaller();
    const long data = static_cast<long>(m_list->GetItemData(row));
    CInstallConfig config(installer, installer.GetDescriptor());
    if (!config.DeleteSavedInstallation(m_rowNames[data])) {
        // A record this user cannot remove stays listed, as it will be next time.
        installer.Log(wxString::Format("Could not delete the saved installation %s from %s\n",
                                       m_rowNames[data], config.GetUserFilePath()));
        return;
    }
    // The name is dropped from the map by its item data key, so the other rows' keys remain valid.
    m_rowNames.erase(data);
    m_list->DeleteItem(row);
    const long count = m_list->GetItemCount();
    if (count > 0) {
        // The selection moves to the row now at the same index, or to the last row. For example,
        // deleting index 2 of three rows leaves two rows, so index 1 is selected.
        const long next = std::min(row, count - 1);
        m_list->SetItemState(next, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->EnsureVisible(next);
    }
    m_reloadPending = true;
    NoteSelection();
    UpdateChoice();
}

void WizardPage_Intro::OnColumnResized(wxListEvent& event)
{
    const int column = event.GetColumn();
    // Columns outside the known range are left alone.
    if (column < 0 || column >= COLUMN_COUNT)
        return;
    // A column dragged narrower than its minimum is set back to the minimum and the drag is
    // vetoed.
    if (m_list->GetColumnWidth(column) < kMinimumColumnWidth[column]) {
        m_list->SetColumnWidth(column, kMinimumColumnWidth[column]);
        event.Veto();
    }
}
