// The session as the front end of its flows: each ask becomes a CQuestion
// for the session's front end, each notification the matching call. On the
// whole road (RunAll) a rejected test ends the run, a passed one leads on.
#include "core/Installer.h"
#include "engine/session/SessionImpl.h"
#include "state/AccountRecord.h"

// CAccountTestFrontEnd, CWebServerTestFrontEnd

void CInstallSession::CImpl::ShowStatus(const wxString& text)
{
    m_frontEnd.ShowStatus(text);
}

void CInstallSession::CImpl::SetBusy(bool busy)
{
    m_frontEnd.SetBusy(busy);
}

bool CInstallSession::CImpl::AskOverwrite(const wxString& text)
{
    // What is there is the earlier installation being continued.
    if (m_continuing) {
        m_installer.Log("The folder holds the earlier installation being continued: replacing it\n");
        return true;
    }
    CQuestion question;
    question.kind = CQuestion::OVERWRITE;
    question.text = text;
    question.icon = CUserPrompt::ICON_QUESTION;
    return Ask(question).yes;
}

bool CInstallSession::CImpl::AskCreateFolder(const wxString& text)
{
    CQuestion question;
    question.kind = CQuestion::CREATE_FOLDER;
    question.text = text;
    question.icon = CUserPrompt::ICON_QUESTION;
    return Ask(question).yes;
}

void CInstallSession::CImpl::ShowWarning(const wxString& text)
{
    // On the whole road the tests' warnings come right before their
    // rejection, which ends the run with the same text.
    if (m_running && m_phase != ESessionPhase::ACTIONS)
        return;
    CQuestion question;
    question.kind = CQuestion::NOTICE;
    question.text = text;
    question.icon = CUserPrompt::ICON_WARNING;
    Ask(question);
}

void CInstallSession::CImpl::ShowWarning(const wxString& text, const wxString& caption, bool error)
{
    if (m_running && m_phase != ESessionPhase::ACTIONS)
        return;
    CQuestion question;
    question.kind = CQuestion::NOTICE;
    question.caption = caption;
    question.text = text;
    question.icon = error ? CUserPrompt::ICON_ERROR : CUserPrompt::ICON_WARNING;
    Ask(question);
}

void CInstallSession::CImpl::StartTimer(int milliseconds)
{
    m_timerSet = true;
    m_frontEnd.StartTimer(milliseconds);
}

void CInstallSession::CImpl::StopTimer()
{
    m_timerSet = false;
    m_frontEnd.StopTimer();
}

void CInstallSession::CImpl::OnAccountAccepted()
{
    if (m_phase != ESessionPhase::ACCOUNT)
        return;
    m_foundWebAddress.clear();
    if (m_installer.IsRemote() && m_accountFlow.DetectionValue() == 1)
        m_foundWebAddress = GetAccountRecord().webAddress;
    if (m_running) {
        m_frontEnd.ShowStatus(wxString());
        RunWebServer();
        return;
    }
    m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, true, wxString());
}

void CInstallSession::CImpl::OnAccountRejected(const wxString& reason)
{
    if (m_phase != ESessionPhase::ACCOUNT)
        return;
    if (m_running) {
        FailAndRollBack(reason);
        return;
    }
    m_frontEnd.OnPhaseEnded(ESessionPhase::ACCOUNT, false, reason);
}

bool CInstallSession::CImpl::ConfirmNoWebServer(const wxString& text)
{
    CQuestion question;
    question.kind = CQuestion::NO_WEB_SERVER;
    question.text = text;
    question.icon = CUserPrompt::ICON_INFORMATION;
    return Ask(question).yes;
}

bool CInstallSession::CImpl::AskWebLogin(wxString& userName, wxString& password)
{
    CQuestion question;
    // Without a text the login prompt shows its standard request; it fills
    // its fields with the login the installer keeps.
    question.kind = CQuestion::WEB_LOGIN;
    const CAnswer answer = Ask(question);
    if (!answer.yes)
        return false;
    userName = answer.userName;
    password = answer.password;
    return true;
}

void CInstallSession::CImpl::OnWebServerAccepted()
{
    if (m_phase != ESessionPhase::WEB_SERVER)
        return;
    if (m_running) {
        m_frontEnd.ShowStatus(wxString());
        // As the page does: Next again, with the address just tested.
        if (m_webFlow.Next(m_installer.GetWebAddress(), m_plan.notRunning) == CWebServerTestFlow::NEXT_LEAVE)
            RunActions();
        return;
    }
    m_frontEnd.OnPhaseEnded(ESessionPhase::WEB_SERVER, true, wxString());
}

void CInstallSession::CImpl::OnWebServerRetry()
{
    if (m_phase != ESessionPhase::WEB_SERVER)
        return;
    if (m_running) {
        m_webFlow.Next(m_installer.GetWebAddress(), m_plan.notRunning);
        return;
    }
    m_frontEnd.OnWebServerRetry();
}

void CInstallSession::CImpl::OnWebServerRejected(const wxString& reason)
{
    if (m_phase != ESessionPhase::WEB_SERVER)
        return;
    if (m_running) {
        FailAndRollBack(reason);
        return;
    }
    m_frontEnd.OnPhaseEnded(ESessionPhase::WEB_SERVER, false, reason);
}

void CInstallSession::CImpl::OnCleanedUp()
{
    m_frontEnd.OnWebServerCleanedUp();
}

// CActionsFrontEnd

bool CInstallSession::CImpl::AskRetry(const wxString& text)
{
    CQuestion question;
    question.kind = CQuestion::RETRY;
    question.text = text;
    question.icon = CUserPrompt::ICON_WARNING;
    return Ask(question).yes;
}

bool CInstallSession::CImpl::ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer,
                                             int code)
{
    CQuestion question;
    question.kind = CQuestion::WORKER_ERROR;
    question.text = message;
    question.icon = CUserPrompt::ICON_ERROR;
    question.offerReport = offerReport;
    question.waitForAnswer = waitForAnswer;
    question.code = code;
    // Yes is a retry; the flow wants to know whether the user cancelled.
    return !Ask(question).yes;
}

void CInstallSession::CImpl::ShowScriptReply(const wxString& reply)
{
    CQuestion question;
    question.kind = CQuestion::SCRIPT_REPLY;
    question.text = reply;
    question.icon = CUserPrompt::ICON_INFORMATION;
    Ask(question);
}

void CInstallSession::CImpl::OpenLoaderWizard(const wxString& url)
{
    m_prompts.Open(url, SHELL_OPEN);
}

void CInstallSession::CImpl::EnableButton(EButton button, bool enable)
{
    m_frontEnd.EnableButton(button, enable);
}

void CInstallSession::CImpl::OnTidyStarted()
{
    m_frontEnd.OnTidyStarted();
}

bool CInstallSession::CImpl::OnPackageDamaged(const wxString& message)
{
    // Another attempt would read the same bytes: what this installation
    // created goes, as after Cancel. A page front end shows why first (the
    // wizard closes when the removal ends); the whole road ends with it.
    if (!m_running)
        ShowWarning(message);
    FailAndRollBack(message);
    return true;
}

void CInstallSession::CImpl::OnChainFinished(bool errorSeen)
{
    if (m_phase != ESessionPhase::ACTIONS)
        return;
    if (!errorSeen && !m_committed) {
        Commit();
        return;
    }
    // A finished installation needs no journal once its work folder is
    // gone; an unfinished one keeps it for the next run.
    if (errorSeen || m_workFolderLeft)
        SyncJournal();
    else
        EndJournal(true);
    if (m_running) {
        FinishRun(errorSeen);
        return;
    }
    if (!errorSeen && m_workFolderLeft)
        ShowWarning(WorkFolderLeftText());
    m_frontEnd.OnPhaseEnded(ESessionPhase::ACTIONS, !errorSeen,
                            errorSeen ? m_actions.LastError() : wxString());
}

void CInstallSession::CImpl::CallAfterQueuedReports(std::function<void()> call)
{
    // A decision of the actions chain, once its phase is still the current one.
    m_queue.Post([this, call] {
        if (m_phase == ESessionPhase::ACTIONS)
            call();
    });
}
