/*
 * Builds the installer wizard and serves as its installation session's front end on the GUI
 * thread. The constructor creates the session first, then ten pages chained in a fixed order.
 * Session reports come in through WakeFrontEnd, which queues one Pump call, and through a one-shot
 * timer, and each is passed on to the page that is shown. Cancel suspends the worker and asks the
 * user. It then either starts a rollback with the buttons disabled or, when a rollback is already
 * running, abandons it. The rollback result comes back as a queued button event that ends the
 * dialog, and the destructor stops the timer and the workers before it destroys the session.
 */
#include "wizard/MyWizard.h"

#include "core/Installer.h"
#include "engine/workers/WorkerEvents.h"
#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"
#include "reporting/LoginDialog.h"
#include "reporting/QuestionDialog.h"
#include "resources/ProgramIcon.h"
#include "wizard/AccessibleName.h"
#include "wizard/PackageText.h"
#include "wizard/WizardPage.h"
#include "wizard/WizardPage_Actions.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Intro.h"
#include "wizard/WizardPage_IntroFile.h"
#include "wizard/WizardPage_License.h"
#include "wizard/WizardPage_Local_Remote.h"
#include "wizard/WizardPage_Review.h"

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

namespace
{

// Id of the internal button event that OnPhaseEnded queues when a rollback ends and
// OnRollbackComplete receives.
const int kRollbackStep = 12;
// Id that ties m_sessionTimer to OnSessionTimer.
const int kSessionTimerId = 10099;

// Returns an invalid bitmap for empty or undecodable bytes; callers check IsOk or pass it on as
// "no picture".
wxBitmap DecodePng(const std::string& bytes)
{
    if (bytes.empty())
        return wxBitmap();
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    if (!image.IsOk())
        return wxBitmap();
    return wxBitmap(image);
}

} // namespace

MyWizard::MyWizard(wxWindow* parent, CInstaller* installer, CPackageDescriptor* descriptor,
                   const std::string& programPath, const std::string& installerPath,
                   bool* runConfigurationTool, wxLocale* locale, wxWindowID id, const wxPoint& pos)
    : m_installer(installer), m_descriptor(descriptor), m_programPath(programPath),
      m_installerPath(installerPath), m_runConfigurationTool(runConfigurationTool), m_locale(locale),
      m_sessionTimer(this, kSessionTimerId)
{
    // Extra styles must be set before Create. Recursive validation makes the wizard validate
    // controls nested inside the pages.
    SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY | wxWIZARD_EX_HELPBUTTON);
    Create(parent, id, _("Dialog"), wxNullBitmap, pos,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFULL_REPAINT_ON_RESIZE |
               wxBORDER_NONE);
    // The busy cursor only ever covers this window.
    m_busyCursor.SetWindows({this});

    // The session exists before the pages, which attach to it.
    m_session = std::make_unique<CInstallSession>(*m_installer, *this);

    // Indices run from PAGE_INTRO to PAGE_DONE. Slot PAGE_NONE of the eleven-slot array stays
    // null.
    m_pages[PAGE_INTRO] = new WizardPage_Intro(this);
    m_pages[PAGE_LICENSE] = new WizardPage_License(this);
    m_pages[PAGE_INTRO_FILE] = new WizardPage_IntroFile(this);
    m_pages[PAGE_LOCAL_REMOTE] = new WizardPage_Local_Remote(this);
    m_pages[PAGE_INSTALL_LOC] = new WizardPage_Install_Loc(this);
    m_pages[PAGE_FTP_ACCOUNT] = new WizardPage_FTP_Account(this);
    m_pages[PAGE_HTTP] = new WizardPage_HTTP(this);
    m_pages[PAGE_REVIEW] = new WizardPage_Review(this);
    m_pages[PAGE_ACTIONS] = new WizardPage_Actions(this);
    m_pages[PAGE_DONE] = new WizardPage_Done(this);
    for (int page = PAGE_INTRO; page <= PAGE_DONE; ++page) {
        // Adding every page to the page area sizer lets the wizard size itself to the largest
        // page.
        GetPageAreaSizer()->Add(m_pages[page]);
        if (page > PAGE_INTRO)
            wxWizardPageSimple::Chain(m_pages[page - 1], m_pages[page]);
    }

    SetTitle(wxString::Format(_("Installation - %s"), ProductName()));
    // These are reset here as well as by their initialisers, so the state is known before any page
    // reads it.
    m_currentStep = -1;
    m_errorSeen = false;
    m_exiting = false;
    m_previousSelected = false;
    UseProgramIcon(this);

    // Cancel and help are bound to the wizard's own id, which is the id that wxWizardEvent
    // carries.
    Bind(wxEVT_WIZARD_CANCEL, &MyWizard::OnWizardCancel, this, id);
    Bind(wxEVT_WIZARD_HELP, &MyWizard::OnWizardHelp, this, id);
    Bind(wxEVT_LEFT_DOWN, &MyWizard::OnWizardLeftDown, this);
    Bind(wxEVT_TIMER, &MyWizard::OnSessionTimer, this, kSessionTimerId);
    // This is not a real button; it is the completion event that OnPhaseEnded posts after a
    // rollback.
    Bind(wxEVT_COMMAND_BUTTON_CLICKED, &MyWizard::OnRollbackComplete, this, kRollbackStep);
}

MyWizard::~MyWizard()
{
    // The timer is stopped first so that no OnTimer reaches a session that is being torn down.
    m_sessionTimer.Stop();
    // Workers report into the session: they end before it does.
    m_session->CancelQuestions();
    // Questions are cancelled before the workers are stopped, so that a worker waiting for an
    // answer is released rather than left waiting on a dialog.
    m_installer->Workers().StopAllWorkers();
    m_session.reset();
}

wxString MyWizard::ProductName() const
{
    return PackageText(m_descriptor->GetProductName());
}

void MyWizard::DoCreateControls()
{
    wxWizard::DoCreateControls();
    // The button row starts with the program's name in grey.
    wxWindow* help = FindWindow(wxID_HELP);
    wxSizer* row = help ? help->GetContainingSizer() : nullptr;
    if (!row)
        return;
    auto* label = new wxStaticText(this, wxID_STATIC, "Quarvel Package Tessaly");
    label->SetForegroundColour(wxColour(150, 150, 150));
    // Inserted at index 0 with proportion 1, the label takes the spare width and pushes the
    // buttons to the right.
    row->Insert(0, label, 1, wxLEFT | wxALIGN_CENTER_VERTICAL, 10);
}

bool MyWizard::ShowPage(wxWizardPage* page, bool goingForward)
{
    if (!wxWizard::ShowPage(page, goingForward))
        return false;
    // Deferred so that the focus is checked after the wizard has finished hiding the old page and
    // showing the new one.
    CallAfter(&MyWizard::FocusShownPage);
    return true;
}

// The keyboard must work from the first page on: left alone, the focus can
// stay on a control of a page that is hidden, and every key goes nowhere.
void MyWizard::FocusShownPage()
{
    wxWindow* focus = FindFocus();
    // A focus that is visible and inside this wizard is kept, so a control the page focused itself
    // is not overridden.
    if (focus && focus->IsShownOnScreen() && wxGetTopLevelParent(focus) == this)
        return;
    wxWindow* next = FindWindow(wxID_FORWARD);
    if (next && next->IsEnabled())
        next->SetFocus();
    else if (wxWizardPage* page = GetCurrentPage())
        page->SetFocus();
}

bool MyWizard::Run()
{
    // Labels name their fields once every page has its controls.
    CallAfter([this] { NameFieldsByTheirLabels(this); });
    return RunWizard(m_pages[PAGE_INTRO]);
}

CWizardPage* MyWizard::GetPage(EWizardPage page) const
{
    // PAGE_NONE and anything past PAGE_DONE give null instead of indexing the array.
    if (page <= PAGE_NONE || page > PAGE_DONE)
        return nullptr;
    return m_pages[page];
}

CWizardPage* MyWizard::GetShownPage() const
{
    return dynamic_cast<CWizardPage*>(GetCurrentPage());
}

CRouteFacts MyWizard::GetRouteFacts() const
{
    CRouteFacts facts;
    FillRouteFacts(*m_installer, facts);
    facts.previousSelected = m_previousSelected;
    facts.selectionLocal = !m_selectedInstallation.IsRemote();
    // The static_cast relies on the constructor having put a WizardPage_Local_Remote in this slot.
    auto* localRemote = static_cast<WizardPage_Local_Remote*>(m_pages[PAGE_LOCAL_REMOTE]);
    facts.localChosen = localRemote && localRemote->IsLocalChosen();
    return facts;
}

void MyWizard::EnableBack(bool enable)
{
    if (wxWindow* button = FindWindow(wxID_BACKWARD))
        button->Enable(enable);
}

void MyWizard::EnableNext(bool enable)
{
    if (wxWindow* button = FindWindow(wxID_FORWARD))
        button->Enable(enable);
}

void MyWizard::EnableCancel(bool enable)
{
    if (wxWindow* button = FindWindow(wxID_CANCEL))
        button->Enable(enable);
}

void MyWizard::PressNext()
{
    // Posting the press lets the current handler return first. The event then goes through the
    // wizard's normal Next handling, including page validation and page-change events.
    CallAfter([this] {
        wxCommandEvent press(wxEVT_BUTTON, wxID_FORWARD);
        press.SetEventObject(FindWindow(wxID_FORWARD));
        ProcessWindowEvent(press);
    });
}

void MyWizard::PressBack()
{
    CallAfter([this] {
        wxCommandEvent press(wxEVT_BUTTON, wxID_BACKWARD);
        press.SetEventObject(FindWindow(wxID_BACKWARD));
        ProcessWindowEvent(press);
    });
}

wxBitmap MyWizard::LoadSideBitmap(const wxString& path) const
{
    // Only the side image path is replaced, and only when the package marks picture 1 for use; any
    // other path gets an empty bitmap.
    const CDescriptorPicture picture = m_descriptor->GetPicture(1);
    if (!path.Contains("wiz.png") || !picture.use)
        return wxBitmap();
    wxBitmap bitmap = DecodePng(picture.bytes);
    // A package picture that already carries the title is returned as it is; otherwise the product
    // name and version are drawn onto it.
    if (!bitmap.IsOk() || m_descriptor->PictureHasTitle())
        return bitmap;

    wxMemoryDC dc(bitmap);
    dc.SetBackgroundMode(wxTRANSPARENT);
    wxFont font = GetFont();
    int size = 20;
    font.SetPointSize(size);
    dc.SetFont(font);
    const wxString name = ProductName();
    wxSize extent = dc.GetTextExtent(name);
    // The font shrinks in steps of 2 points until the name fits in 151 pixels. Because size is
    // checked before it is lowered, the smallest size used is 6: at 8 points a name that is still
    // too wide drops to 6, and the loop then stops.
    while (extent.x > 151 && size >= 8) {
        size -= 2;
        font.SetPointSize(size);
        dc.SetFont(font);
        extent = dc.GetTextExtent(name);
    }
    dc.SetTextForeground(*wxBLACK);
    // The name is centred in a 164-pixel width; a name 100 pixels wide starts at x = 32.
    dc.DrawText(name, (164 - extent.x) / 2, 20);

    wxFont versionFont = GetFont();
    versionFont.SetPointSize(15);
    versionFont.MakeBold();
    dc.SetFont(versionFont);
    const wxString version = PackageText(m_descriptor->GetProductVersion());
    extent = dc.GetTextExtent(version);
    dc.SetTextForeground(wxColour(160, 160, 160));
    dc.DrawText(version, (164 - extent.x) / 2, 60);
    // The bitmap is deselected from the memory DC so that the drawing is complete in it before it
    // is returned.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

wxBitmap MyWizard::LoadHeaderBitmap(const wxString& path) const
{
    const CDescriptorPicture picture = m_descriptor->GetPicture(2);
    // Replaces only the header image, with picture 2 of the package when that picture is marked
    // for use.
    if (!path.Contains("motif2.png") || !picture.use)
        return wxBitmap();
    return DecodePng(picture.bytes);
}

void MyWizard::OnWizardCancel(wxWizardEvent& event)
{
    // The worker is held while the question is open, so that installation does not go on behind
    // the dialog.
    m_session->SuspendWorker();
    wxString question;
    if (m_exiting)
        question = _("Rollback is not complete.") + "\n\n" +
                   _("If you quit now, some installation files may persist.");
    else
        question = _("Installation is not complete.") + "\n\n" +
                   _("If you quit now, the application will not be installed.");
    question += "\n\n" + _("Exit the installer?");
    const int answer = wxMessageBox(question, ProductName(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this);
    // Declining resumes the worker and vetoes the cancel, so the wizard stays on its page.
    if (answer != wxYES) {
        m_session->ResumeWorker();
        event.Veto();
        return;
    }
    // A second confirmed cancel during rollback abandons the session and lets the cancel go
    // through without a veto.
    if (m_exiting) {
        m_session->Abandon();
        return;
    }
    m_exiting = true;
    EnableNext(false);
    EnableBack(false);
    EnableCancel(false);
    m_busyCursor.Start();
    // The first confirmed cancel starts a rollback and vetoes the close. The wizard stays open,
    // with its buttons disabled, until OnRollbackComplete ends it.
    m_session->RollBack();
    event.Veto();
}

void MyWizard::OnRollbackComplete(wxCommandEvent& event)
{
    m_busyCursor.Stop();
    // The event's int is 0 when the rollback phase ended without success (see OnPhaseEnded); the
    // user is then told that leftovers may remain.
    if (event.GetInt() == 0) {
        wxString text =
            wxString::Format(_("It was not possible to delete some files or folders\nfrom the folder '%s'."),
                             m_installer->GetPackageFolderName());
        text += "\n\n" + _("You may need to delete these items manually.") + "\n";
        wxMessageBox(text, ProductName(), wxOK | wxICON_WARNING, this);
    }
    EnableCancel(false);
    // Ending with wxID_CANCEL makes RunWizard, and so Run, return false.
    EndModal(wxID_CANCEL);
}

void MyWizard::OnWizardHelp(wxWizardEvent& event)
{
    CWizardPage* page = GetShownPage();
    // The help URL is chosen by the shown page's number; with no CWizardPage shown, nothing opens.
    if (page)
        Open(m_installer->GetHelpUrl(page->GetNumber()), SHELL_OPEN);
    event.Skip();
}

void MyWizard::OnWizardLeftDown(wxMouseEvent& event)
{
    event.Skip();
    // Only a click with both Ctrl and Shift held opens the folder above the program's folder; any
    // other click just passes through.
    if (!event.ControlDown() || !event.ShiftDown())
        return;
    Open(FromAnsi(m_installer->GetProgramFolder()) + "../", SHELL_OPEN);
}

void MyWizard::OnSessionTimer(wxTimerEvent&)
{
    m_session->OnTimer();
}

// The session's front end.

CAnswer MyWizard::Ask(const CQuestion& question)
{
    CAnswer answer;
    // A question without its own caption is titled with the product name.
    const wxString caption = question.caption.empty() ? ProductName() : question.caption;
    switch (question.kind) {
    case CQuestion::WEB_LOGIN:
        // The prompt shows the login the installation keeps.
        answer.userName = m_installer->GetWebUserName();
        answer.password = m_installer->GetWebPassword();
        answer.yes = AskLogin(this, caption, question.text, answer.userName, answer.password);
        break;
    case CQuestion::WORKER_ERROR:
        // ShowErrorDialog returns true for Cancel, so yes means the user did not cancel.
        answer.yes =
            !ShowErrorDialog(question.text, question.offerReport, question.waitForAnswer, question.code);
        break;
    case CQuestion::EARLIER_RUN:
        answer = AskEarlierRun(question, caption);
        break;
    default:
        answer = AskInWindow(this, question, caption);
        break;
    }
    return answer;
}

// Continue (Yes), Roll back (No) or leave it and stay on the page (Cancel);
// another package's installation can only be rolled back. The toolkit's own
// dialog, so that its three buttons are ordinary, named controls.
CAnswer MyWizard::AskEarlierRun(const CQuestion& question, const wxString& caption)
{
    CAnswer answer;
    if (question.canContinue) {
        // With continuing allowed, Yes/No/Cancel map to continue, roll back and neither flag set,
        // which keeps the current page.
        wxGenericMessageDialog dialog(this, question.text, caption, wxYES_NO | wxCANCEL | wxICON_QUESTION);
        dialog.SetYesNoCancelLabels(_("&Continue"), _("&Roll back"), _("Cancel"));
        const int result = dialog.ShowModal();
        answer.yes = result == wxID_YES;
        answer.rollBack = result == wxID_NO;
        return answer;
    }
    // Otherwise only Roll back or Cancel is offered, with Cancel as the default button.
    wxGenericMessageDialog dialog(this, question.text, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    dialog.SetYesNoLabels(_("&Roll back"), _("Cancel"));
    answer.rollBack = dialog.ShowModal() == wxID_YES;
    return answer;
}

void MyWizard::WakeFrontEnd()
{
    // Any thread. One pending call drains everything queued so far.
    if (m_pumpQueued.exchange(true))
        return;
    CallAfter([this] {
        // The flag is cleared before Pump, so a wake that arrives while Pump runs queues a new
        // call instead of being lost.
        m_pumpQueued = false;
        m_session->Pump();
    });
}

bool MyWizard::Open(const wxString& target, EShellVerb verb)
{
    return ShellOpen(target, verb);
}

void MyWizard::ShowStatus(const wxString& text)
{
    if (CWizardPage* page = GetShownPage())
        page->OnSessionStatus(text);
}

void MyWizard::SetBusy(bool busy)
{
    // The cursor changes even when no page is shown; only the page notice depends on a shown page.
    if (busy)
        m_busyCursor.Start();
    else
        m_busyCursor.Stop();
    if (CWizardPage* page = GetShownPage())
        page->OnSessionBusy(busy);
}

void MyWizard::StartTimer(int milliseconds)
{
    // StartOnce fires a single OnSessionTimer; a repeat needs another StartTimer from the session.
    m_sessionTimer.StartOnce(milliseconds);
}

void MyWizard::StopTimer()
{
    m_sessionTimer.Stop();
}

void MyWizard::EnableButton(CActionsFrontEnd::EButton button, bool enable)
{
    switch (button) {
    case CActionsFrontEnd::BUTTON_CANCEL:
        EnableCancel(enable);
        break;
    case CActionsFrontEnd::BUTTON_BACK:
        EnableBack(enable);
        break;
    case CActionsFrontEnd::BUTTON_NEXT:
        EnableNext(enable);
        break;
    }
}

void MyWizard::OnStepTexts(int step, const CInstallActions::StepTexts& texts)
{
    // The step is recorded even when no page is shown, so pages can read it later through
    // GetCurrentStep.
    m_currentStep = step;
    if (CWizardPage* page = GetShownPage())
        page->OnSessionStepTexts(step, texts);
}

void MyWizard::OnProgress(const CSessionProgress& progress)
{
    if (CWizardPage* page = GetShownPage())
        page->OnSessionProgress(progress);
}

void MyWizard::OnActivity(bool finished)
{
    if (CWizardPage* page = GetShownPage())
        page->OnSessionActivity(finished);
}

void MyWizard::OnTidyStarted()
{
    if (CWizardPage* page = GetShownPage())
        page->OnSessionTidyStarted();
}

void MyWizard::OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message)
{
    if (phase == ESessionPhase::ROLLBACK) {
        // The rollback result is posted as an event, not handled here, so that EndModal runs after
        // the session's current call has returned. 1 marks success and 0 failure.
        wxCommandEvent done(wxEVT_COMMAND_BUTTON_CLICKED, kRollbackStep);
        done.SetInt(ok ? 1 : 0);
        // wxQueueEvent takes ownership of the heap copy that Clone makes.
        wxQueueEvent(this, done.Clone());
        return;
    }
    if (phase == ESessionPhase::ACTIONS)
        m_errorSeen = !ok;
    if (CWizardPage* page = GetShownPage())
        page->OnSessionPhaseEnded(phase, ok, message);
}

void MyWizard::OnWebServerCleanedUp()
{
    if (CWizardPage* page = GetShownPage())
        page->OnSessionWebServerCleanedUp();
}

void MyWizard::OnWebServerRetry()
{
    if (CWizardPage* page = GetShownPage())
        page->OnSessionWebServerRetry();
}
