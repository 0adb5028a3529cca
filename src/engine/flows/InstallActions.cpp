/*
 * Drives the installation's chain of worker tasks through the task starter. Each completion report
 * starts the next link: the upload or the local write, then the loaders, then either the
 * post-install script or the tidy directly, and the tidy's completion ends in Finish. Error
 * reports are routed by step to retry questions, the loader retry logic, connection halving or the
 * permission retry. A declined retry sets m_errorSeen and runs the tidy, so the front end's
 * end-of-chain call receives the error flag. m_progress turns progress reports into page values,
 * and m_loaderAttempts and m_awaitingLoaderOutcome carry loader state from one report to the next.
 */
#include "engine/flows/InstallActions.h"

#include "core/Installer.h"
#include "engine/flows/ActionsFrontEnd.h"
#include "engine/package/PackageCheck.h"
#include "engine/workers/TaskStarter.h"
#include "state/AccountRecord.h"
#include "transfer/InstallerListener.h"

#include <wx/intl.h>

namespace
{

// Loader errors that are markers, not messages: try the other method now.
const char kSkipMarker[] = "SKIP";
// Codes of the worker's error reports.
const int kNoCode = -1;
// A failure with this code ends the chain without setting m_errorSeen.
const int kQuietCode = 1;
// Answers to a waiting worker.
const int kAnswerCancel = 2;
// Tells a waiting worker to carry on with its current attempt.
const int kAnswerGoOn = 0;
// Sub-steps the actions page shows while an archive is uploaded whole.
const int kFolderStructureStep = 13;
// These sub-step numbers have no named step constant; 13 matches the value ActionsProgress uses to
// show only the gauge for folder creation.
const int kArchiveUploadStep = 14;

// The question goes on its own line after the worker's message.
wxString RetryQuestion(const wxString& message)
{
    return message + "\n" + _("Retry?");
}

} // namespace

CInstallActions::CInstallActions(CInstaller& installer, CTaskStarter& starter, CActionsFrontEnd& frontEnd,
                                 CInstallerListener* listener)
    : m_installer(installer), m_starter(starter), m_frontEnd(frontEnd), m_listener(listener)
{
}

void CInstallActions::Start(int64_t nowMs)
{
    // This clears a method switch offered in an earlier run, so the first loader attempt uses the
    // default method. m_errorSeen and m_lastError are not reset here.
    m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, false);
    m_loaderAttempts = 0;
    m_finished = false;
    m_awaitingLoaderOutcome = false;
    m_progress.StepStarted(-1, nowMs);
    m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_NEXT, false);
    // The listener is attached before the first task starts, so the task's first reports reach the
    // front end.
    m_starter.AttachListener(m_listener);
    StartUpload();
}

void CInstallActions::GoBack()
{
    m_starter.StopWorker();
}

void CInstallActions::StartUpload()
{
    // Retries below call the specific starter directly instead of choosing again.
    if (m_installer.IsRemote())
        m_starter.StartUploadPackage();
    else
        m_starter.StartWritePackage();
}

CInstallActions::StepTexts CInstallActions::OnStepStarted(int step, int64_t nowMs)
{
    m_progress.StepStarted(step, nowMs);
    StepTexts texts;
    switch (step) {
    case STEP_UPLOAD_PACKAGE:
        texts.task = _("Transferring Package");
        texts.file = _("Connecting to server");
        break;
    case STEP_WRITE_PACKAGE:
        texts.task = _("Unpacking files");
        break;
    case STEP_REMOVE_REMOTE:
    case STEP_REMOVE_LOCAL:
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_CANCEL, true);
        texts.task = _("Removing partial installation");
        texts.file = _("Connecting to server");
        break;
    case STEP_LOADERS:
        // Attempt numbering restarts with each loader step.
        m_loaderAttempts = 0;
        texts.task = _("Installing Quarvel Loaders");
        texts.clearFile = true;
        break;
    case kFolderStructureStep:
        texts.task = _("Creating package folder structure on server");
        break;
    case kArchiveUploadStep:
        texts.task = _("Uploading package archive");
        break;
    case STEP_LOADER_ATTEMPT:
        texts.task = _("Installing Quarvel Loaders");
        // Example: the first attempt shows the plain title and sets the count to 1; the second
        // shows " (attempt 2)" and sets it to 2.
        if (m_loaderAttempts > 0)
            texts.task += wxString::Format(_(" (attempt %i)"), m_loaderAttempts + 1);
        ++m_loaderAttempts;
        break;
    case STEP_LOADER_CONNECT:
        texts.file = _("Establishing connection to Quarvel");
        break;
    case STEP_LOADER_RELAY:
        texts.file = _("Transferring Loaders from Quarvel to target server");
        break;
    case STEP_LOADER_DOWNLOAD:
        texts.file = _("Downloading Loaders to local machine");
        break;
    case STEP_LOADER_UPLOAD:
        texts.file = _("Uploading Loaders to target server");
        break;
    case STEP_PERMISSIONS:
        texts.task = _("Setting package file and folder permissions");
        break;
    default:
        break;
    }
    return texts;
}

CProgressView CInstallActions::OnProgress(const CProgressReport& report, int64_t nowMs)
{
    CProgressView view = m_progress.Update(report, nowMs);
    // A speed is present only for the upload and local write steps, after more than five seconds.
    if (view.reportSpeed >= 0)
        m_starter.ReportTransferSpeed(view.reportSpeed);
    return view;
}

void CInstallActions::OnStepCompleted(int step, const wxString& result)
{
    switch (step) {
    case STEP_UPLOAD_PACKAGE:
    case STEP_WRITE_PACKAGE:
        // The package is marked as uploaded before the loaders start, so the saved record reflects
        // it.
        m_installer.SetStep(STEP_PACKAGE_UPLOADED, true);
        m_starter.StartLoaderInstall();
        break;
    case STEP_REMOVE_REMOTE:
    case STEP_REMOVE_LOCAL:
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_CANCEL, true);
        break;
    case STEP_LOADERS:
        // This disarms a pending deferred decision, so a queued callback does nothing once the
        // loaders have succeeded.
        m_awaitingLoaderOutcome = false;
        m_installer.SetStep(STEP_PRODUCT_VERIFIED, true);
        // When the post-install page belongs after configuration, the script is skipped here and
        // the chain goes straight to the tidy.
        if (m_installer.GetDescriptor().IsPostInstallAfterConfig())
            RunTidy();
        else
            m_starter.StartPostInstallScript();
        break;
    case STEP_TIDY:
        Finish();
        break;
    case STEP_POST_INSTALL_SCRIPT_RUN:
        if (!result.empty())
            m_frontEnd.ShowScriptReply(result);
        RunTidy();
        break;
    default:
        break;
    }
}

void CInstallActions::OnStepError(int step, int code, const wxString& message, bool offerReport,
                                  bool waitForAnswer)
{
    // A SKIP marker leaves m_lastError holding the last real message.
    if (message != kSkipMarker)
        m_lastError = message;
    // Step 0 is handled like the two package steps.
    const bool packageStep = step == 0 || step == STEP_UPLOAD_PACKAGE || step == STEP_WRITE_PACKAGE;
    if (packageStep && code == kDamagedPackageCode) {
        // Another attempt would read the same damaged bytes.
        m_errorSeen = true;
        // When the front end handles the damage itself, nothing else runs, not even the tidy.
        if (m_frontEnd.OnPackageDamaged(message))
            return;
        m_frontEnd.ShowWarning(message);
        RunTidy();
        return;
    }
    switch (step) {
    case 0:
        if (m_frontEnd.AskRetry((IsSftp() ? _("Error uploading file to SFTP server:\n")
                                          : _("Error uploading file to FTP server:\n")) +
                                RetryQuestion(message))) {
            // A retry from step 0 always restarts the remote upload.
            m_starter.StartUploadPackage();
        } else {
            m_errorSeen = true;
            RunTidy();
        }
        break;
    case STEP_WRITE_PACKAGE:
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_CANCEL, false);
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_BACK, false);
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_NEXT, false);
        if (m_frontEnd.AskRetry(RetryQuestion(message))) {
            m_starter.StartWritePackage();
        } else {
            // Declining a retry with the quiet code still tidies, but the chain is not reported as
            // failed.
            if (code != kQuietCode)
                m_errorSeen = true;
            RunTidy();
        }
        break;
    case STEP_LOADERS:
        OnLoaderError(code, message, offerReport, waitForAnswer);
        break;
    case STEP_UPLOAD_POOL_ERROR:
        OnConnectionLimit(code, message);
        break;
    case STEP_PERMISSION_POOL_ERROR:
        OnPermissionError(message);
        break;
    default:
        m_frontEnd.ShowWarning(message);
        // Nothing here can answer a question of another step; a worker must
        // not wait for ever.
        if (waitForAnswer)
            m_starter.AnswerWorkers(kAnswerCancel);
        break;
    }
}

void CInstallActions::OnLoaderError(int code, const wxString& message, bool offerReport, bool waitForAnswer)
{
    // The buttons stay off until LoaderAttemptFailed decides; they are turned back on only when
    // another attempt starts.
    m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_CANCEL, false);
    m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_BACK, false);
    m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_NEXT, false);
    // The report that follows a question answered with Cancel decides the
    // next attempt; the deferred decision below is then not needed.
    m_awaitingLoaderOutcome = false;

    // A SKIP marker shows no dialog and goes straight to the decision.
    if (message != kSkipMarker) {
        bool cancelled = m_frontEnd.ShowErrorDialog(message, offerReport, waitForAnswer, code);
        if (waitForAnswer) {
            m_starter.AnswerWorkers(cancelled ? kAnswerCancel : kAnswerGoOn);
            // With Go On the same attempt continues, so there is nothing to decide yet.
            if (!cancelled)
                return;
            // A cancelled question ends the attempt, either with a "SKIP"
            // report or silently. Deciding now as well would start a second
            // attempt beside the one the "SKIP" starts, so wait until the
            // worker's last reports have been handled.
            m_starter.StopWorker();
            m_awaitingLoaderOutcome = true;
            // If a SKIP report arrives before this callback runs, it clears the flag at the top of
            // this method and decides there; the callback then returns without starting a second
            // attempt.
            m_frontEnd.CallAfterQueuedReports([this, code] {
                if (!m_awaitingLoaderOutcome)
                    return;
                m_awaitingLoaderOutcome = false;
                LoaderAttemptFailed(code);
            });
            return;
        }
    }
    LoaderAttemptFailed(code);
}

void CInstallActions::LoaderAttemptFailed(int code)
{
    // The task sets this flag when another loader method is available; without it the chain tidies
    // and ends.
    if (m_installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED)) {
        // The task offered another method; it is used on the next attempt.
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_CANCEL, true);
        m_frontEnd.EnableButton(CActionsFrontEnd::BUTTON_BACK, true);
        m_starter.StartLoaderInstall();
    } else {
        if (code != kQuietCode)
            m_errorSeen = true;
        RunTidy();
    }
    // The loader wizard opens for every code except kNoCode, whichever branch ran above.
    if (code != kNoCode) {
        // Without the web login: the address goes to another program.
        wxString url = m_installer.GetWebAddress();
        wxString folder = m_installer.GetPackageFolderName();
        if (!folder.empty())
            url += folder + "/";
        // The path is appended after the web address and the package folder, if there is one.
        m_frontEnd.OpenLoaderWizard(url + "quarvel/loader-wizard.php");
    }
}

void CInstallActions::OnConnectionLimit(int code, const wxString& message)
{
    // Both pool handlers resume the worker and then stop it before asking or restarting.
    m_starter.ResumeWorker();
    m_starter.StopWorker();
    const int connections = m_installer.GetUploadConnections();
    // Only a refused connection is helped by fewer connections; a refused
    // file or a full disk is the user's to decide at once.
    if (connections <= 1 || code != kConnectionRefusedCode) {
        if (m_frontEnd.AskRetry(RetryQuestion(message))) {
            m_starter.StartUploadPackage();
        } else {
            // The work folder and its scripts must not outlive a declined retry.
            m_errorSeen = true;
            RunTidy();
        }
        return;
    }
    m_installer.Log("FTP error:" + message + "\n" +
                    wxString::Format("Too many FTP connections (%i)... silently dropping to %i connections\n",
                                     connections, connections / 2));
    m_installer.SetUploadConnections(connections / 2);
    m_starter.StartUploadPackage();
}

void CInstallActions::OnPermissionError(const wxString& message)
{
    m_starter.ResumeWorker();
    m_starter.StopWorker();
    wxString question = IsSftp()
                            ? _("An error was encountered while setting permissions on the SFTP server.\n")
                            : _("An error was encountered while setting permissions on the FTP server.\n");
    question += _("The server returned the following response:\n\n");
    // Retrying a permission error restarts the whole upload task, not just the permission step.
    if (m_frontEnd.AskRetry(question + RetryQuestion(message))) {
        m_starter.StartUploadPackage();
    } else {
        m_errorSeen = true;
        RunTidy();
    }
}

void CInstallActions::RunTidy()
{
    // The front end is told first; the tidy's completion report then calls Finish.
    m_frontEnd.OnTidyStarted();
    m_starter.StartTidy();
}

void CInstallActions::Finish()
{
    // m_finished is set before the front end is notified, so IsFinished already reads true during
    // that call.
    m_finished = true;
    m_frontEnd.OnChainFinished(m_errorSeen);
}

bool CInstallActions::IsSftp() const
{
    // The account's protocol chooses between the SFTP and FTP wording of the messages.
    return GetAccountRecord().protocol == PROTOCOL_SFTP;
}
