/*
 * Runs the actions phase and mirrors the session's reports on the panel. The session hooks only
 * update m_display, which holds the texts and gauge values the page should show. Flush copies that
 * model to the windows, and FlushSoon limits this to one write per 100 ms, using a one-shot timer
 * for the rest of the interval. Step changes, the start of the tidy, a finished activity and the
 * phase end flush at once, because they mark boundaries the user should see without delay.
 * Entering forward resets the model and starts the session's actions, going back asks the session
 * to leave them, and the end of the phase presses Next by itself.
 */
#include "wizard/WizardPage_Actions.h"

#include "transfer/InstallerListener.h"
#include "wizard/MyWizard.h"
#include "wizard/Wizard_Panel_Actions.h"

#include <chrono>
#include <vector>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

// Sub-steps of the upload that the page shows on their own.
const int kFolderStructureStep = 13;
const int kArchiveUploadStep = 14;
// A person reads no faster; the GUI thread stays free for everything else.
const int kFlushIntervalMs = 100;
// The id under which the constructor binds the flush timer's event to OnFlushTimer.
const int kFlushTimerId = 10052;

// Uses the steady clock, so a change of the wall clock cannot make FlushSoon see a negative or
// very large gap; only the difference between two calls has meaning.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sets the label only when the text differs, so a flush that changes nothing does not relabel the
// control.
void ShowText(wxStaticText* control, const wxString& text)
{
    // Names from the package may hold "&": shown as they are, not as mnemonics.
    if (control->GetLabelText() != text)
        control->SetLabelText(text);
}

// Clamps the value to the gauge's range before comparing: -5 shows 0, and anything above
// kGaugeRange shows a full gauge. A gauge that already holds the value is left untouched.
void ShowGauge(wxGauge* gauge, int value)
{
    if (value < 0)
        value = 0;
    if (value > Wizard_Panel_Actions::kGaugeRange)
        value = Wizard_Panel_Actions::kGaugeRange;
    if (gauge->GetValue() != value)
        gauge->SetValue(value);
}

} // namespace

// The page owns the timer, which sends its ticks to the page; the panel fills the page through a
// sizer with a single slot.
WizardPage_Actions::WizardPage_Actions(MyWizard* wizard)
    : CWizardPage(wizard, PAGE_ACTIONS), m_flushTimer(this, kFlushTimerId)
{
    m_panel = new Wizard_Panel_Actions(this, wizard);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(sizer);

    // Entering the page starts the actions, and leaving it is handled by OnPageChanging.
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Actions::OnActionsShown, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Actions::OnPageChanging, this);
    Bind(wxEVT_TIMER, &WizardPage_Actions::OnFlushTimer, this, kFlushTimerId);
}

WizardPage_Actions::~WizardPage_Actions()
{
    // Stops the timer so that no tick is pending while the page is destroyed.
    m_flushTimer.Stop();
}

// Enables or greys the speed, time and current-item rows together. The task, file and overall rows
// are not in this list.
void WizardPage_Actions::SetTimeRowsEnabled(bool enable)
{
    const std::vector<wxWindow*> rows = {
        m_panel->speedCaption, m_panel->speedText,        m_panel->elapsedCaption,
        m_panel->elapsedText,  m_panel->remainingCaption, m_panel->remainingText,
        m_panel->itemCaption,  m_panel->itemBytes,        m_panel->itemGauge};
    for (wxWindow* window : rows)
        window->Enable(enable);
}

// Restores the captions that the loader download and upload steps relabel.
void WizardPage_Actions::ResetCaptions()
{
    m_panel->itemCaption->SetLabel(_("Current File:"));
    m_panel->overallCaption->SetLabel(_("Overall Progress:"));
}

// Changes only the model; the windows follow at the next flush. Clearing pulsing also ends any
// activity pulse.
void WizardPage_Actions::ZeroGauges()
{
    m_display.itemGauge = 0;
    m_display.overallGauge = 0;
    m_display.pulsing = false;
}

void WizardPage_Actions::OnActionsShown(wxWizardEvent& event)
{
    // Skipped so the wizard's own handling of the event still runs.
    event.Skip();
    // Back from the done page shows what the installation ended with.
    if (!event.GetDirection())
        return;
    // On forward entry, a timer left from an earlier run must not flush over the fresh model.
    m_flushTimer.Stop();
    // Re-enables every row that an earlier tidy or step may have greyed.
    for (wxWindow* child : m_panel->GetChildren())
        child->Enable();
    ResetCaptions();
    m_display = Display();
    m_display.fileCaption = _("File:");
    // Takes the elapsed and remaining texts the panel already shows, so they are not blanked
    // before the first report arrives.
    m_display.elapsed = m_panel->elapsedText->GetLabelText();
    m_display.remaining = m_panel->remainingText->GetLabelText();
    Flush();
    // Next stays off until OnSessionPhaseEnded turns it on again and presses it.
    m_wizard->EnableNext(false);
    m_wizard->GetSession().StartActions();
}

void WizardPage_Actions::OnPageChanging(wxWizardEvent& event)
{
    // Only when going back: flushing stops, the session leaves the actions, and the forward
    // button's label is set back to Next.
    if (!event.GetDirection()) {
        m_flushTimer.Stop();
        m_wizard->GetSession().LeaveActionsBackwards();
        if (wxWindow* next = m_wizard->FindWindow(wxID_FORWARD))
            next->SetLabel(_("Next"));
    }
    event.Skip();
}

// Each step decides which rows are live and resets the gauges. The step's texts are then applied,
// and the result is flushed at once instead of being throttled.
void WizardPage_Actions::OnSessionStepTexts(int step, const CInstallActions::StepTexts& texts)
{
    switch (step) {
    case STEP_UPLOAD_PACKAGE:
        // A retried upload after a removal must show its times again.
        SetTimeRowsEnabled(true);
        ZeroGauges();
        ResetCaptions();
        m_display.elapsed.clear();
        m_display.remaining = _("Calculating...");
        m_display.fileCaption = _("Step:");
        break;
    // Writing enables the time rows with fresh gauges, but keeps the file caption and the time
    // texts it had.
    case STEP_WRITE_PACKAGE:
        SetTimeRowsEnabled(true);
        ZeroGauges();
        ResetCaptions();
        break;
    case STEP_REMOVE_REMOTE:
    case STEP_REMOVE_LOCAL:
        // A second "Exit the installer?" may stop the removal itself.
        m_wizard->EnableCancel(true);
        SetTimeRowsEnabled(false);
        m_display.speed.clear();
        m_display.elapsed.clear();
        m_display.remaining.clear();
        ZeroGauges();
        break;
    // Loaders show no times and no byte counts, and the file row is captioned "Step:".
    case STEP_LOADERS:
        m_display.fileCaption = _("Step:");
        SetTimeRowsEnabled(false);
        m_display.speed.clear();
        m_display.elapsed.clear();
        m_display.remaining.clear();
        m_display.itemBytes.clear();
        m_display.overallBytes.clear();
        ZeroGauges();
        break;
    // Cleared like the loaders, except that the overall byte count and the file caption stay.
    case kFolderStructureStep:
    case STEP_PERMISSIONS:
        SetTimeRowsEnabled(false);
        m_display.speed.clear();
        m_display.elapsed.clear();
        m_display.remaining.clear();
        m_display.itemBytes.clear();
        ZeroGauges();
        break;
    case kArchiveUploadStep:
        SetTimeRowsEnabled(true);
        ZeroGauges();
        break;
    // Only the gauges are reset; the rows and captions stay as the previous step left them.
    case STEP_LOADER_RELAY:
        ZeroGauges();
        break;
    case STEP_LOADER_DOWNLOAD:
        ZeroGauges();
        m_panel->overallCaption->SetLabel(_("Download Progress:"));
        break;
    case STEP_LOADER_UPLOAD:
        ZeroGauges();
        m_panel->overallCaption->SetLabel(_("Upload Progress:"));
        break;
    default:
        break;
    }
    // An empty task keeps the previous one. clearFile wins over a new file name.
    if (!texts.task.empty())
        m_display.task = texts.task;
    if (texts.clearFile)
        m_display.file.clear();
    else if (!texts.file.empty())
        m_display.file = texts.file;
    Flush();
}

// Progress only updates the model and asks for a throttled flush, so a burst of reports costs one
// write per interval.
void WizardPage_Actions::OnSessionProgress(const CSessionProgress& progress)
{
    const CProgressView& view = progress.view;
    if (view.showFileName)
        m_display.file = view.fileName;
    if (view.timesOnly) {
        // Nothing new arrived: the gauges and byte counts stay.
        m_display.elapsed = view.elapsedText;
        // A stall replaces the remaining estimate and blanks the speed; without a stall, both keep
        // their last values.
        if (view.stalled) {
            m_display.remaining = view.remainingText;
            m_display.speed.clear();
        }
    } else {
        // Without setGauges, the gauge values and the pulsing state stay as they were, while every
        // text below is replaced, empty texts included.
        if (view.setGauges) {
            m_display.itemGauge = view.itemPermille;
            m_display.overallGauge = view.overallPermille;
            m_display.pulsing = false;
        }
        m_display.itemBytes = view.itemText;
        m_display.overallBytes = view.overallText;
        m_display.speed = view.speedText;
        m_display.remaining = view.remainingText;
        m_display.elapsed = view.elapsedText;
        // The file caption changes only when the view carries a label.
        if (view.showFileLabel)
            m_display.fileCaption = view.fileLabel;
    }
    FlushSoon();
}

void WizardPage_Actions::OnSessionActivity(bool finished)
{
    if (finished) {
        // Shown at once: the worker waits a moment for it, then goes on.
        m_display.pulsing = false;
        m_display.itemGauge = Wizard_Panel_Actions::kGaugeRange;
        m_display.overallGauge = Wizard_Panel_Actions::kGaugeRange;
        Flush();
        return;
    }
    // While unfinished, the gauges pulse. m_pulseDue lets the next flush advance them by one
    // pulse, however many reports arrive before it.
    m_display.pulsing = true;
    m_pulseDue = true;
    FlushSoon();
}

// The tidy blanks the whole model and greys every row except the task, so the task line is the
// only one left readable.
void WizardPage_Actions::OnSessionTidyStarted()
{
    m_display.task = _("Removing temporary files");
    m_display.file.clear();
    m_display.speed.clear();
    m_display.elapsed.clear();
    m_display.remaining.clear();
    m_display.itemBytes.clear();
    m_display.overallBytes.clear();
    ZeroGauges();
    const std::vector<wxWindow*> rows = {m_panel->fileCaption, m_panel->fileText, m_panel->overallCaption,
                                         m_panel->overallBytes, m_panel->overallGauge};
    for (wxWindow* window : rows)
        window->Disable();
    SetTimeRowsEnabled(false);
    Flush();
}

void WizardPage_Actions::OnSessionPhaseEnded(ESessionPhase phase, bool ok, const wxString& message)
{
    // Only the end of the actions phase concerns this page. Whether or not it succeeded, the page
    // flushes and presses Next, so the done page follows in both cases.
    if (phase != ESessionPhase::ACTIONS)
        return;
    if (ok) {
        // Everything was done: the gauges say so while the done page comes.
        m_panel->itemGauge->Enable();
        m_panel->overallGauge->Enable();
        m_display.itemGauge = Wizard_Panel_Actions::kGaugeRange;
        m_display.overallGauge = Wizard_Panel_Actions::kGaugeRange;
    }
    Flush();
    m_wizard->EnableNext(true);
    m_wizard->PressNext();
}

// Example: if the last flush was 30 ms ago, sinceLast is 30, which is below 100, so the timer is
// started for 70 ms. Further reports in that window find it running and add nothing. At 100 ms or
// more the flush happens at once, as does the first one, since m_lastFlushMs starts at 0.
void WizardPage_Actions::FlushSoon()
{
    const int64_t sinceLast = NowMs() - m_lastFlushMs;
    if (sinceLast >= kFlushIntervalMs) {
        Flush();
        return;
    }
    if (!m_flushTimer.IsRunning())
        m_flushTimer.StartOnce(static_cast<int>(kFlushIntervalMs - sinceLast));
}

void WizardPage_Actions::OnFlushTimer(wxTimerEvent&)
{
    // The one-shot tick writes whatever the model holds by then.
    Flush();
}

void WizardPage_Actions::Flush()
{
    // Stopping the timer first means that an immediate flush also cancels a pending one.
    m_flushTimer.Stop();
    // Stamped before writing, so FlushSoon measures its interval from this flush.
    m_lastFlushMs = NowMs();
    ShowText(m_panel->taskText, m_display.task);
    // An empty caption leaves the caption the panel already shows.
    if (!m_display.fileCaption.empty())
        ShowText(m_panel->fileCaption, m_display.fileCaption);
    ShowText(m_panel->fileText, m_display.file);
    ShowText(m_panel->speedText, m_display.speed);
    ShowText(m_panel->elapsedText, m_display.elapsed);
    ShowText(m_panel->remainingText, m_display.remaining);
    ShowText(m_panel->itemBytes, m_display.itemBytes);
    ShowText(m_panel->overallBytes, m_display.overallBytes);
    if (m_display.pulsing) {
        // One pulse per flush at most: a steady motion, whatever the rate
        // of the reports.
        if (m_pulseDue) {
            m_pulseDue = false;
            m_gaugesPulsed = true;
            ++m_pulseCount;
            m_panel->itemGauge->Pulse();
            m_panel->overallGauge->Pulse();
        }
        return;
    }
    // Not pulsing: any pulse still due is dropped.
    m_pulseDue = false;
    if (m_gaugesPulsed) {
        // A pulsing gauge may still report its old value: set it anyway.
        m_gaugesPulsed = false;
        m_panel->itemGauge->SetValue(m_display.itemGauge);
        m_panel->overallGauge->SetValue(m_display.overallGauge);
        return;
    }
    // The usual path: ShowGauge clamps each value and writes it only when it changed.
    ShowGauge(m_panel->itemGauge, m_display.itemGauge);
    ShowGauge(m_panel->overallGauge, m_display.overallGauge);
}
