// The whole road in one go, for a front end without pages: the account (or
// the local folder), the web server, the actions and the finish, each phase
// started by the end of the one before; any failure rolls back what was
// created, and the run ends with one message.
#include "core/Installer.h"
#include "engine/flows/FinishInstallation.h"
#include "engine/flows/ReviewSummary.h"
#include "engine/session/SessionImpl.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <wx/intl.h>

// Starts a run with its own copy of plan. Setting m_running here is what lets EndRun report the
// end, and only once. Only the account phase starts here; each later phase is begun by the end of
// the one before it.
void CInstallSession::RunAll(const CPlan& plan)
{
    m_impl->m_running = true;
    m_impl->m_plan = plan;
    m_impl->m_pendingMessage.clear();
    m_impl->RunAccount();
}

void CInstallSession::CImpl::RunAccount()
{
    EnterPhase(ESessionPhase::ACCOUNT);
    CAccountRecord& account = GetAccountRecord();
    if (m_plan.local) {
        m_installer.SetRemote(false);
        account.protocol = PROTOCOL_LOCAL;
        m_accountFlow.Reset();
        m_frontEnd.OnPhaseStarted(ESessionPhase::ACCOUNT, _("Checking the installation folder"));
        wxString folder = m_plan.localFolder;
        // Normalises the folder for the installer. For example, "  C:\www\site " is trimmed, gets
        // forward slashes and one trailing slash, giving "C:/www/site/"; an empty folder stays
        // empty.
        folder.Trim(true).Trim(false);
        folder.Replace("\\", "/");
        if (!folder.empty() && !folder.EndsWith("/"))
            folder += "/";
        m_installer.SetLocalFolder(folder);
        // A false result ends this call without starting the account check.
        if (!CheckEarlierRun())
            return;
        // OnAccountAccepted runs here only when the flow accepts the folder at once.
        if (m_accountFlow.NextLocal(m_plan.localFolder))
            OnAccountAccepted();
        return;
    }
    account.protocol = m_plan.account.sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
    m_accountFlow.Reset();
    StoreAccountFields(m_plan.account);
    m_frontEnd.OnPhaseStarted(ESessionPhase::ACCOUNT,
                              _("Checking the account") + " " + CCurlManager::GetHostPortFolderUrl(account));
    if (!CheckEarlierRun())
        return;
    if (m_accountFlow.Next())
        OnAccountAccepted();
}

void CInstallSession::CImpl::RunWebServer()
{
    EnterPhase(ESessionPhase::WEB_SERVER);
    const bool notRunning = m_plan.notRunning;
    // The web server phase is skipped only when the plan does not say the server is missing and
    // the package uses none. With notRunning set, the flow runs even for such a package.
    if (!notRunning && !m_installer.UsesWebServer()) {
        // The package needs no web server: the wizard skips its page.
        RunActions();
        return;
    }
    wxString address = m_plan.webAddress;
    // A missing address falls back to the one the account test found. If there is none, the notice
    // is asked and the run rolls back with the same text.
    if (!notRunning && address.empty()) {
        if (m_foundWebAddress.empty()) {
            CQuestion notice;
            notice.kind = CQuestion::WEB_ADDRESS_UNKNOWN;
            notice.text =
                _("The web address of the installation folder is not known: the account test did not "
                  "find it.");
            Ask(notice);
            FailAndRollBack(notice.text);
            return;
        }
        address = m_foundWebAddress;
        m_frontEnd.OnNote(_("The account test found the web address") + " " + address,
                          CUserPrompt::ICON_INFORMATION);
    }
    m_frontEnd.OnPhaseStarted(ESessionPhase::WEB_SERVER,
                              notRunning ? _("No web server yet: skipping the steps that need it")
                                         : _("Testing the web server at") + " " +
                                               CWebServerTestFlow::NormalizeWebAddress(address));
    m_webFlow.Reset();
    // NEXT_TESTING starts nothing here: the run waits for the test to report.
    switch (m_webFlow.Next(address, notRunning)) {
    case CWebServerTestFlow::NEXT_LEAVE:
        RunActions();
        break;
    case CWebServerTestFlow::NEXT_STAY:
        // Rejected (the rollback already runs) or the user declined to go
        // on without a web server.
        FailAndRollBack(_("The installation stopped without finishing."));
        break;
    case CWebServerTestFlow::NEXT_TESTING:
        break;
    }
}

void CInstallSession::CImpl::RunActions()
{
    EnterPhase(ESessionPhase::ACTIONS);
    m_frontEnd.ShowStatus(wxString());
    m_frontEnd.OnPhaseStarted(ESessionPhase::ACTIONS, wxString());
    m_frontEnd.OnNote(BuildReviewSummary(m_installer), CUserPrompt::ICON_INFORMATION);
    // The journal must be open before any action starts; otherwise the run rolls back with the
    // journal's problem text.
    if (!OpenJournal()) {
        FailAndRollBack(JournalProblemText());
        return;
    }
    m_actions.Start(NowMs());
}

void CInstallSession::CImpl::FinishRun(bool errorSeen)
{
    CFinishResult finished = FinishInstallation(m_installer, errorSeen, false);
    const wxString notice = BuildPermissionsNotice(m_installer);
    if (!notice.empty())
        m_frontEnd.OnNote(notice, CUserPrompt::ICON_WARNING);
    // A failed save is only a warning: the run still ends with its result below.
    if (!finished.saved)
        m_frontEnd.OnNote(_("The installation could not be recorded for a later run of this installer."),
                          CUserPrompt::ICON_WARNING);
    // Opened through the prompts, so it reaches the front end's Open from whichever thread this
    // runs on.
    if (!finished.postInstallPageUrl.empty())
        m_prompts.Open(finished.postInstallPageUrl, SHELL_OPEN);

    const wxString product = FromAnsi(m_installer.GetDescriptor().GetProductName());
    if (errorSeen) {
        wxString message = wxString::Format(_("The installation of %s is not complete"), product);
        if (!m_actions.LastError().empty())
            message += ": " + m_actions.LastError();
        message += "\n" + _("Run the installer again to complete the tasks.");
        EndRun(false, message);
        return;
    }
    // Example: a local folder "C:/www/" and a package folder "shop" give "C:/www/shop". A remote
    // run starts from the account's host, port and folder URL instead.
    wxString where;
    if (m_installer.IsRemote())
        where = CCurlManager::GetHostPortFolderUrl(GetAccountRecord());
    else
        where = m_installer.GetLocalFolder();
    where += m_installer.GetPackageFolderName();
    wxString message = wxString::Format(_("Installed %s into %s"), product, where);
    if (m_installer.UsesWebServer() && !m_installer.GetWebAddress().empty()) {
        wxString address = m_installer.GetWebAddress();
        // The package folder and a slash are added: an address ending in a slash plus "shop"
        // becomes that address followed by "shop/".
        if (!m_installer.GetPackageFolderName().empty())
            address += m_installer.GetPackageFolderName() + "/";
        message += "\n" + wxString::Format(_("It answers at %s"), address);
    }
    // What stays behind on the server is said, and the run does not count
    // as clean.
    if (m_workFolderLeft) {
        EndRun(false, message + "\n" + WorkFolderLeftText());
        return;
    }
    EndRun(true, message);
}

void CInstallSession::CImpl::FailAndRollBack(const wxString& message)
{
    // Only the first failure starts a rollback. Later failures during the rollback or after the
    // end are ignored, so m_pendingMessage keeps the first message.
    if (m_phase == ESessionPhase::ROLLBACK || m_phase == ESessionPhase::DONE)
        return;
    m_pendingMessage = message;
    StartRollback();
}

void CInstallSession::CImpl::EndRun(bool ok, const wxString& message)
{
    // The phase becomes DONE in every case, but the front end hears OnPhaseEnded only while
    // m_running is set, which happens once per RunAll.
    m_phase = ESessionPhase::DONE;
    if (!m_running)
        return;
    m_running = false;
    m_frontEnd.OnPhaseEnded(ESessionPhase::DONE, ok, message);
}

void CInstallSession::CImpl::CheckStalled()
{
    // A finished or idle session, a pending timer or a running removal all mean there is still
    // something that can move the run on.
    if (m_phase == ESessionPhase::DONE || m_phase == ESessionPhase::IDLE || m_timerSet || m_removalRunning)
        return;
    // Every worker's reports are queued before it ends: with none left
    // running and nothing queued, no report will come any more.
    if (!m_installer.Workers().WaitForWorkers(std::chrono::milliseconds(0)) || !m_queue.Empty())
        return;
    OnStalled();
}

void CInstallSession::CImpl::OnStalled()
{
    // A stall during rollback ends the run at once with the first failure's message, rather than
    // starting another rollback.
    if (m_phase == ESessionPhase::ROLLBACK) {
        EndRun(false, m_pendingMessage + "\n" + _("The removal did not finish; some files may persist."));
        return;
    }
    wxString message = _("The installation stopped without finishing.");
    // In the actions phase, the last action error, if there is one, replaces the generic message.
    if (m_phase == ESessionPhase::ACTIONS && !m_actions.LastError().empty())
        message = m_actions.LastError();
    FailAndRollBack(message);
}
