// The session's phase control and its queue: every report a worker makes is
// queued with the phase that started the task, and Pump hands it to that
// phase's flow only while the phase is still the current one.
#include "engine/session/InstallSession.h"

#include "core/Installer.h"
#include "engine/session/SessionImpl.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"

#include <wx/intl.h>

namespace
{

// The folder as the local folder page's check will use it.
wxString NormalizeLocalFolder(const wxString& typedFolder)
{
    // The folder is trimmed at both ends, backslashes become slashes, and a trailing slash is
    // added. For example, " C:\site " becomes "C:/site/", while empty input stays empty with no
    // slash.
    wxString folder = typedFolder;
    folder.Trim(true).Trim(false);
    folder.Replace("\\", "/");
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    return folder;
}

// The sources start at 1, so an event with the default source 0 falls to Dispatch's default branch
// and is dropped.
enum EReportSource { SOURCE_ACCOUNT = 1, SOURCE_WEB, SOURCE_ACTIONS, SOURCE_ROLLBACK, SOURCE_CONFIGURATION };

// Copies the progress fields one to one; the event's text becomes the item name.
CProgressReport ReportOf(const CEngineEvent& event)
{
    CProgressReport report;
    report.step = event.step;
    report.itemDone = event.itemDone;
    report.overallDone = event.overallDone;
    report.itemTotal = event.itemTotal;
    report.overallTotal = event.overallTotal;
    report.extra = event.extra;
    report.name = event.text;
    report.index = event.index;
    report.count = event.count;
    return report;
}

} // namespace

// GetShellOpener() is read here, before the constructor body replaces it, so m_prompts keeps the
// previous opener. The account and web flows get one reports object for all three listener roles.
CInstallSession::CImpl::CImpl(CInstaller& installer, CSessionFrontEnd& frontEnd)
    : m_installer(installer), m_frontEnd(frontEnd), m_accountReports(m_queue, SOURCE_ACCOUNT),
      m_webReports(m_queue, SOURCE_WEB), m_actionsReports(m_queue, SOURCE_ACTIONS),
      m_rollbackReports(m_queue, SOURCE_ROLLBACK), m_configReports(m_queue, SOURCE_CONFIGURATION),
      m_prompts(frontEnd, m_queue, GetShellOpener()), m_starter(installer, m_prompts),
      m_accountFlow(installer, m_starter, *this, &m_accountReports, &m_accountReports, &m_accountReports),
      m_webFlow(installer, m_starter, *this, &m_webReports, &m_webReports, &m_webReports),
      m_actions(installer, m_starter, *this, &m_actionsReports), m_started(std::chrono::steady_clock::now())
{
    // This hook is set before any task can start, which the queue requires. From then on every
    // push, on any thread, asks the front end for a Pump.
    m_queue.SetPushed([this] { m_frontEnd.WakeFrontEnd(); });
    m_starter.SetBeforeAccountTest([this] { BeforeAccountTest(); });
    m_prompts.SetLog([this](const wxString& text) { m_installer.Log(text); });
    SetUserPrompt(&m_prompts);
    SetTrustPrompt(&m_prompts);
    SetShellOpener(&m_prompts);
}

CInstallSession::CImpl::~CImpl()
{
    // Questions are cancelled first, so a worker that waits for an answer gets one and can be
    // stopped below.
    m_prompts.Cancel();
    // One that a test or another part put in place after this session stays.
    if (&GetUserPrompt() == &m_prompts)
        SetUserPrompt(nullptr);
    if (GetTrustPrompt() == &m_prompts)
        SetTrustPrompt(nullptr);
    if (&GetShellOpener() == &m_prompts)
        SetShellOpener(nullptr);
    // The workers report into this session's queue: none may outlive it.
    m_installer.Workers().StopAllWorkers();
    // The listener is detached after the workers stop, so no further reports reach the queue being
    // destroyed.
    m_installer.AttachListener(nullptr);
    JoinRemoval();
    JoinConfigurationWatch();
    // Whatever is unfinished stays on disk for the next run.
    EndJournal(false);
}

// Measures milliseconds since construction on the steady clock, so changes to the wall clock do
// not shift progress timing.
int64_t CInstallSession::CImpl::NowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
        .count();
}

CAnswer CInstallSession::CImpl::Ask(CQuestion question)
{
    return m_frontEnd.Ask(question);
}

// Only leaving ACCOUNT stops the pending account timer; re-entering ACCOUNT keeps it.
void CInstallSession::CImpl::EnterPhase(ESessionPhase phase)
{
    if (m_phase == ESessionPhase::ACCOUNT && phase != ESessionPhase::ACCOUNT && m_timerSet) {
        m_timerSet = false;
        m_frontEnd.StopTimer();
    }
    m_phase = phase;
}

void CInstallSession::CImpl::StoreAccountFields(const CAccountFields& fields)
{
    m_installer.SetRemote(true);
    CAccountRecord& account = GetAccountRecord();
    CAccountTestFlow::StoreAccount(fields, account);
    m_installer.Log("New FTP details: " + CCurlManager::GetHostPortFolderUrl(account) + "\n");
}

// The worker is resumed first, so one paused by SuspendWorker is not left suspended while it is
// told to stop.
void CInstallSession::CImpl::StopRunningWorker()
{
    m_starter.ResumeWorker();
    m_starter.StopWorker();
}

// The phase is set directly rather than through EnterPhase, and the timer is stopped in any phase.
// From here on, Dispatch drops late reports of the stopped phase.
void CInstallSession::CImpl::StartRollback(const wxString& task)
{
    if (m_timerSet) {
        m_timerSet = false;
        m_frontEnd.StopTimer();
    }
    m_phase = ESessionPhase::ROLLBACK;
    StopRunningWorker();
    m_starter.AttachListener(&m_rollbackReports);
    // Step -1 stands for the time before the rollback worker reports its first step.
    m_rollbackProgress.StepStarted(-1, NowMs());
    if (m_running)
        m_frontEnd.OnPhaseStarted(ESessionPhase::ROLLBACK,
                                  task.empty() ? _("Removing what this installation created") : task);
    // If the removal cannot even start, the rollback ends at once as failed, through the same path
    // a RESULT event would take.
    if (!m_starter.StartDeleteCreatedFiles(&m_rollbackReports))
        RollbackEnded(false);
}

// A rollback of an earlier run ends elsewhere. Otherwise OnPhaseEnded(ROLLBACK) is reported to
// every front end, but the warning and EndRun only in a RunAll, which ends with the message
// RollBack stored.
void CInstallSession::CImpl::RollbackEnded(bool ok)
{
    if (m_earlierRollback) {
        EarlierRollbackEnded(ok);
        return;
    }
    // An undone installation needs no journal; one that could not be
    // undone completely keeps it for another try.
    if (ok)
        EndJournal(true);
    else
        SyncJournal();
    m_phase = ESessionPhase::DONE;
    m_frontEnd.OnPhaseEnded(ESessionPhase::ROLLBACK, ok, wxString());
    if (!m_running)
        return;
    if (!ok)
        m_frontEnd.OnNote(_("Not everything this installation created could be removed."),
                          CUserPrompt::ICON_WARNING);
    EndRun(false, m_pendingMessage);
}

// The drain uses a zero timeout, so it never blocks. Events queued by handlers during the loop are
// taken in the same loop.
void CInstallSession::CImpl::Pump()
{
    // A modal question inside a handler may run the front end's event loop,
    // which calls Pump again: the outer Pump goes on with the queue after it.
    if (m_pumping)
        return;
    m_pumping = true;
    CEngineEvent event;
    while (m_queue.Take(event, std::chrono::milliseconds(0)))
        Dispatch(event);
    m_pumping = false;
    // The stall check runs only in a RunAll, after the queue is empty, so a phase whose end is
    // still queued is not taken as stalled.
    if (m_running)
        CheckStalled();
}

void CInstallSession::CImpl::Dispatch(CEngineEvent& event)
{
    // Posted functions run whatever the source and the phase.
    if (event.kind == CEngineEvent::CALL) {
        event.call();
        return;
    }
    // A report whose phase is no longer current is dropped; for example, account detection reports
    // that arrive after EnterPhase(WEB_SERVER).
    switch (event.source) {
    case SOURCE_ACCOUNT:
        if (m_phase == ESessionPhase::ACCOUNT)
            DispatchAccount(event);
        break;
    case SOURCE_WEB:
        if (m_phase == ESessionPhase::WEB_SERVER)
            DispatchWebServer(event);
        break;
    case SOURCE_ACTIONS:
        if (m_phase == ESessionPhase::ACTIONS)
            DispatchActions(event);
        break;
    case SOURCE_ROLLBACK:
        if (m_phase == ESessionPhase::ROLLBACK)
            DispatchRollback(event);
        break;
    case SOURCE_CONFIGURATION:
        // Configuration reports are handled in every phase.
        DispatchConfiguration(event);
        break;
    default:
        break;
    }
}

void CInstallSession::CImpl::DispatchAccount(CEngineEvent& event)
{
    switch (event.kind) {
    case CEngineEvent::DETECTION_STATUS:
        m_accountFlow.OnDetectionStatus(event.step);
        break;
    case CEngineEvent::DETECTION_RESULT:
        m_accountFlow.OnDetectionResult(event.value);
        break;
    case CEngineEvent::DETECTION_ERROR:
        m_accountFlow.OnDetectionError(event.responseCode, event.transferCode, event.detail);
        break;
    case CEngineEvent::DETECTION_DONE:
        m_accountFlow.OnDetectionDone();
        break;
    case CEngineEvent::RESULT:
        // The session records the undo result before the flow reacts to it.
        AccountUndone(event.flag);
        m_accountFlow.OnUndoResult(event.flag);
        break;
    default:
        break;
    }
}

void CInstallSession::CImpl::DispatchWebServer(CEngineEvent& event)
{
    switch (event.kind) {
    case CEngineEvent::STEP_START:
        m_webFlow.OnStepStart(event.step);
        break;
    case CEngineEvent::STEP_COMPLETE:
        m_webFlow.OnStepComplete(event.step);
        break;
    case CEngineEvent::ERROR:
        m_webFlow.OnError(event.text);
        break;
    case CEngineEvent::DETECTION_RESULT:
        m_webFlow.OnDetectionResult(event.value);
        break;
    case CEngineEvent::RESULT:
        m_webFlow.OnUndoResult(event.flag);
        break;
    default:
        break;
    }
}

void CInstallSession::CImpl::DispatchActions(CEngineEvent& event)
{
    switch (event.kind) {
    case CEngineEvent::STEP_START:
        m_frontEnd.OnStepTexts(event.step, m_actions.OnStepStarted(event.step, NowMs()));
        break;
    case CEngineEvent::PROGRESS:
        // The actions flow turns the raw report into a view; ProgressOf adds the 64-bit byte
        // counts.
        m_frontEnd.OnProgress(ProgressOf(event, m_actions.OnProgress(ReportOf(event), NowMs())));
        break;
    case CEngineEvent::ACTIVITY:
        m_frontEnd.OnActivity(event.flag);
        break;
    case CEngineEvent::STEP_COMPLETE:
        // The upload's record is on the disk before the next step begins.
        if (event.step == STEP_UPLOAD_PACKAGE)
            SyncJournal();
        m_actions.OnStepCompleted(event.step, event.text);
        break;
    case CEngineEvent::ERROR:
        m_actions.OnStepError(event.step, event.code, event.text, event.offerReport, event.waitForAnswer);
        break;
    default:
        break;
    }
}

void CInstallSession::CImpl::DispatchRollback(CEngineEvent& event)
{
    switch (event.kind) {
    case CEngineEvent::STEP_START: {
        m_rollbackProgress.StepStarted(event.step, NowMs());
        CInstallActions::StepTexts texts;
        // Only the two removal steps get a task text and a cleared file name; every other step
        // shows the default texts.
        if (event.step == STEP_REMOVE_REMOTE || event.step == STEP_REMOVE_LOCAL) {
            texts.task = _("Removing partial installation");
            texts.clearFile = true;
        }
        m_frontEnd.OnStepTexts(event.step, texts);
        break;
    }
    case CEngineEvent::PROGRESS:
        m_frontEnd.OnProgress(ProgressOf(event, m_rollbackProgress.Update(ReportOf(event), NowMs())));
        break;
    case CEngineEvent::RESULT:
        // The rollback worker's RESULT is what ends the rollback.
        RollbackEnded(event.flag);
        break;
    default:
        break;
    }
}

// m_countedStep, m_highBytes and m_lastLowBytes persist between calls and are shared by actions
// and rollback progress; a change of step resets the high part.
CSessionProgress CInstallSession::CImpl::ProgressOf(const CEngineEvent& event, const CProgressView& view)
{
    CSessionProgress progress;
    progress.step = event.step;
    progress.view = view;
    progress.index = event.index;
    progress.count = event.count;

    // The worker counts bytes in 32 bits; a count that falls by more than
    // half the range has wrapped.
    const uint32_t low = static_cast<uint32_t>(event.overallDone);
    // Wrap example: the last low count is 0xFFFFFF00 and the new one is 0x00000100. The drop of
    // 0xFFFFFE00 exceeds 0x80000000, so 2^32 is added and bytesDone becomes 4294967552. A smaller
    // drop adds nothing.
    if (event.step != m_countedStep) {
        m_countedStep = event.step;
        m_highBytes = 0;
    } else if (low < m_lastLowBytes && m_lastLowBytes - low > 0x80000000u) {
        m_highBytes += int64_t(1) << 32;
    }
    m_lastLowBytes = low;
    progress.bytesDone = m_highBytes + low;
    // The total is read as unsigned, so a total the worker reports as a negative int still counts
    // up to 4 GiB.
    progress.bytesTotal = static_cast<uint32_t>(event.overallTotal);
    // The upload and the local copy count the whole package first; that
    // total is exact.
    if ((event.step == STEP_UPLOAD_PACKAGE || event.step == STEP_WRITE_PACKAGE) && event.overallTotal != 0) {
        const int64_t packageBytes = m_installer.GetPackageTotalBytes();
        // The exact package size is used only when its low 32 bits, read as signed, equal the
        // reported total. A 5 GiB package (5368709120 bytes) wraps to 1073741824, which matches,
        // so bytesTotal becomes 5368709120.
        if (static_cast<int32_t>(packageBytes) == event.overallTotal)
            progress.bytesTotal = packageBytes;
    }
    return progress;
}

// The session's interface.

CInstallSession::CInstallSession(CInstaller& installer, CSessionFrontEnd& frontEnd)
    : m_impl(std::make_unique<CImpl>(installer, frontEnd))
{
}

CInstallSession::~CInstallSession() = default;

ESessionPhase CInstallSession::Phase() const
{
    return m_impl->m_phase;
}

void CInstallSession::ResetAccount()
{
    m_impl->EnterPhase(ESessionPhase::ACCOUNT);
    m_impl->m_accountFlow.Reset();
}

bool CInstallSession::TestAccount(const CAccountFields& fields)
{
    m_impl->EnterPhase(ESessionPhase::ACCOUNT);
    m_impl->StoreAccountFields(fields);
    // The earlier-run check comes after the new target is stored, so it examines that target;
    // false keeps the user on the page.
    if (!m_impl->CheckEarlierRun())
        return false;
    return m_impl->m_accountFlow.Next();
}

bool CInstallSession::TestLocalFolder(const wxString& typedFolder)
{
    m_impl->EnterPhase(ESessionPhase::ACCOUNT);
    // The remote flag, protocol and normalized folder are all set before the check, while
    // NextLocal still receives the folder exactly as typed.
    m_impl->m_installer.SetRemote(false);
    GetAccountRecord().protocol = PROTOCOL_LOCAL;
    m_impl->m_installer.SetLocalFolder(NormalizeLocalFolder(typedFolder));
    if (!m_impl->CheckEarlierRun())
        return false;
    return m_impl->m_accountFlow.NextLocal(typedFolder);
}

void CInstallSession::KeepLocalFolder(const wxString& typedFolder)
{
    m_impl->m_installer.SetLocalFolder(NormalizeLocalFolder(typedFolder));
}

void CInstallSession::RequestAccountRetest()
{
    m_impl->m_accountFlow.RequestRetest();
}

wxString CInstallSession::FoundWebAddress() const
{
    return m_impl->m_foundWebAddress;
}

void CInstallSession::ResetWebServer()
{
    m_impl->EnterPhase(ESessionPhase::WEB_SERVER);
    m_impl->m_webFlow.Reset();
}

CWebServerTestFlow::ENext CInstallSession::TestWebServer(const wxString& typedAddress, bool notRunning)
{
    m_impl->EnterPhase(ESessionPhase::WEB_SERVER);
    // The plan keeps what was typed, whatever the test's outcome.
    m_impl->m_plan.webAddress = typedAddress;
    m_impl->m_plan.notRunning = notRunning;
    return m_impl->m_webFlow.Next(typedAddress, notRunning);
}

bool CInstallSession::LeaveWebServerBackwards(const wxString& typedAddress)
{
    return m_impl->m_webFlow.Back(typedAddress);
}

void CInstallSession::StartActions()
{
    m_impl->EnterPhase(ESessionPhase::ACTIONS);
    // No action starts without an open journal. On failure, the warning is shown and ACTIONS ends
    // with ok false.
    if (!m_impl->OpenJournal()) {
        const wxString text = m_impl->JournalProblemText();
        m_impl->ShowWarning(text);
        m_impl->m_frontEnd.OnPhaseEnded(ESessionPhase::ACTIONS, false, text);
        return;
    }
    m_impl->m_actions.Start(m_impl->NowMs());
}

void CInstallSession::LeaveActionsBackwards()
{
    m_impl->m_actions.GoBack();
    // The stopped task's last reports are queued by now; they are dropped
    // here so that a new start does not receive them.
    m_impl->EnterPhase(ESessionPhase::IDLE);
    // Pumping in IDLE takes the queued reports; Dispatch matches no phase for them, so they are
    // discarded.
    m_impl->Pump();
}

bool CInstallSession::ActionsErrorSeen() const
{
    return m_impl->m_actions.ErrorSeen();
}

void CInstallSession::SuspendWorker()
{
    m_impl->m_installer.Workers().SuspendWorker();
}

void CInstallSession::ResumeWorker()
{
    m_impl->m_starter.ResumeWorker();
}

void CInstallSession::RollBack()
{
    // A second rollback is refused while one runs or after the session has finished.
    if (m_impl->m_phase == ESessionPhase::ROLLBACK || m_impl->m_phase == ESessionPhase::DONE)
        return;
    // The message is stored only for the end of a RunAll, which RollbackEnded passes to EndRun.
    if (m_impl->m_running)
        m_impl->m_pendingMessage =
            _("Installation is not complete: interrupted. What it had created was removed.");
    m_impl->StartRollback();
}

void CInstallSession::Abandon()
{
    // Read before EnterPhase(DONE) overwrites the phase, because it chooses the end message.
    const bool rollingBack = m_impl->m_phase == ESessionPhase::ROLLBACK;
    // Questions are cancelled before the stop, so a worker waiting for an answer can end.
    m_impl->m_prompts.Cancel();
    m_impl->EnterPhase(ESessionPhase::DONE);
    m_impl->StopRunningWorker();
    // The journal is synced, not ended, so the unfinished installation stays recorded for the next
    // run.
    m_impl->SyncJournal();
    if (m_impl->m_running)
        m_impl->EndRun(false, rollingBack
                                  ? _("Rollback is not complete: some installation files may persist.")
                                  : _("Installation is not complete: interrupted."));
}

void CInstallSession::Pump()
{
    m_impl->Pump();
}

void CInstallSession::OnTimer()
{
    // The timer is one-shot, so it counts as unset before the flow may start another.
    m_impl->m_timerSet = false;
    // A timer that comes due after the account phase is ignored.
    if (m_impl->m_phase == ESessionPhase::ACCOUNT)
        m_impl->m_accountFlow.OnTimer();
}

void CInstallSession::CancelQuestions()
{
    m_impl->m_prompts.Cancel();
}
