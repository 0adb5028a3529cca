/*
 * Runs one installation without a window: it unpacks the package into a temporary folder, applies
 * the options, then hands a plan to a CInstallSession and acts as its front end. The main thread
 * stays in EventLoop, sleeping on a condition variable until WakeFrontEnd, an interrupt or the
 * timer wakes it, and pumps the session each time. The session calls back into the On... methods
 * and Ask, which print progress and answer each question from the options or the terminal. End
 * records the exit code and message and stops the loop; Run then waits for workers and, after a
 * successful install, fetches and saves the configuration files through the same session.
 */
#include "UnattendedInstaller.h"

#include "TerminalInput.h"
#include "configurator/ConfigAddresses.h"
#include "configurator/ConfigFileSet.h"
#include "core/Installer.h"
#include "core/OpenInstallation.h"
#include "core/PackageFolderName.h"
#include "engine/loader/MakerSites.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

namespace
{

// How long the main loop sleeps when nothing wakes it; the session then
// looks for a phase that can no longer end.
const std::chrono::milliseconds kIdleWait(100);
// How long the end waits for workers still running.
const std::chrono::milliseconds kEndWait(30000);

// Errors are ignored and 0 keeps nftw walking, so an entry that cannot be removed does not stop
// removing the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

wxString Ansi(const std::string& text)
{
    return FromAnsi(text);
}

// An address may carry the web server's login; it is not printed.
wxString WithoutLogin(const wxString& target)
{
    wxString shown = target;
    size_t scheme = shown.find("://");
    size_t at = shown.find('@');
    size_t slash = scheme == wxString::npos ? wxString::npos : shown.find('/', scheme + 3);
    if (scheme != wxString::npos && at != wxString::npos && at > scheme &&
        (slash == wxString::npos || at < slash))
        shown = shown.substr(0, scheme + 3) + shown.substr(at + 1);
    return shown;
}

// The log lies in the parent of the program folder; its path is shown
// without the detour.
std::string LogPath(const std::string& path)
{
    // realpath resolves ".." and links to the canonical path; when it fails, e.g. because the file
    // does not exist, the path is shown as given.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string clean = resolved;
    free(resolved);
    return clean;
}

} // namespace

CUnattendedInstaller::CUnattendedInstaller(const CInstallOptions& options, const wxString& password,
                                           const wxString& webPassword)
    : m_options(options), m_password(password), m_webPassword(webPassword), m_output(options.progress)
{
    // One retry budget for the whole run: RETRY questions and worker errors both draw on it.
    m_retriesLeft = options.retries;
}

CUnattendedInstaller::~CUnattendedInstaller()
{
    // The session stops the workers and gives the process's prompts back.
    m_session.reset();
    // Released only after the session, so no worker still uses the installer, descriptor or
    // package; the unpacked files are deleted once none of them holds them.
    m_installer.reset();
    m_descriptor.reset();
    m_package.reset();
    RemoveProgramFolder();
}

void CUnattendedInstaller::Interrupt()
{
    // Only flags and wakes: EventLoop, on the main thread, acts on the flag at its next turn.
    m_interruptRequested = true;
    WakeFrontEnd();
}

int CUnattendedInstaller::Run()
{
    // Each step calls End on failure, so message and exit code are already set; the short-circuit
    // skips the later steps.
    if (!OpenPackage() || !ApplyOptions() || !ReadConfigOptions()) {
        m_output.Error(m_exitMessage);
        return m_exitCode;
    }
    m_session = std::make_unique<CInstallSession>(*m_installer, *this);
    // RunAll only starts the plan; EventLoop below drives it until OnPhaseEnded or a failure calls
    // End.
    m_session->RunAll(BuildPlan());
    EventLoop();

    m_output.Clear();
    // Workers may still be finishing after the DONE phase; they get up to 30 s before the
    // configuration step reuses the session.
    m_installer->Workers().WaitForWorkers(kEndWait);
    // After rolling an earlier installation back there is nothing to configure.
    if (m_exitCode == EXIT_INSTALLED && !m_earlierRolledBack && !m_descriptor->GetConfigFiles().empty() &&
        !Configure())
        m_exitCode = EXIT_FAILED;
    // Configure may have turned success into EXIT_FAILED and replaced the message, so the final
    // line is printed as an error then.
    if (m_exitCode == EXIT_INSTALLED)
        m_output.Info(m_exitMessage);
    else
        m_output.Error(m_exitMessage);
    // The log path is printed on success and failure alike.
    m_output.Info("Log: " + Ansi(LogPath(m_installer->GetLogPath())));
    return m_exitCode;
}

bool CUnattendedInstaller::OpenPackage()
{
    const std::string path = m_options.installer;
    struct stat info;
    // Only a regular file is accepted; a folder or a missing path is reported as not found.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        End(EXIT_FAILED, OpenFailureText(EOpenFailure::NOT_FOUND, Ansi(path)));
        return false;
    }

    // The driver's program folder holds what the package unpacks; the log
    // goes beside it, into a folder of this run's own.
    const char* tmp = getenv("TMPDIR");
    // TMPDIR is used when set and not empty; mkdtemp replaces the six X's with a unique name and
    // creates the folder with mode 0700.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-install.XXXXXX";
    // mkdtemp writes the name into its argument, so it gets a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        End(EXIT_FAILED, "Cannot create a temporary folder in " + Ansi(pattern));
        return false;
    }
    m_workFolder = buffer.data();
    m_programFolder = m_workFolder + "/program/";
    // A subfolder, so that RemoveProgramFolder can delete the unpacked files while the work folder
    // around them is kept.
    if (mkdir(m_programFolder.c_str(), 0700) != 0) {
        End(EXIT_FAILED, "Cannot create a temporary folder in " + Ansi(m_workFolder));
        return false;
    }

    COpenedInstallation opened =
        OpenInstallation(path, m_programFolder + "tessaly-install", "0", "0", std::string());
    // The parts are taken over even when opening failed, so the destructor releases whatever was
    // created in its usual order.
    m_package = std::move(opened.package);
    m_descriptor = std::move(opened.descriptor);
    m_installer = std::move(opened.installer);
    if (opened.failure != EOpenFailure::NONE) {
        End(EXIT_FAILED, OpenFailureText(opened.failure, Ansi(path)));
        return false;
    }
    m_installer->LogText("Unattended installation (tessaly-install), no stub.\n");
    // The global transfer setup runs only once a package is open, before Run creates the session.
    CCurlManager::GlobalInit();
    return true;
}

bool CUnattendedInstaller::ApplyOptions()
{
    if (m_options.packageFolderGiven) {
        wxString name = Ansi(m_options.packageFolder);
        if (!ValidatePackageFolderName(name)) {
            End(EXIT_USAGE, "--package-folder must be one folder name, without spaces and without any of "
                            "\\ / : * ? \" ' < > |");
            return false;
        }
        if (name != m_installer->GetPackageFolderName() && !m_descriptor->FolderNameMayChange()) {
            End(EXIT_USAGE, "this package does not let the package folder name change (it is '" +
                                m_installer->GetPackageFolderName() + "')");
            return false;
        }
        m_installer->SetPackageFolderName(name);
        GetAccountRecord().packageFolderName = name;
    }
    if (m_options.target == ETarget::LOCAL && !m_descriptor->IsLocalInstallAllowed()) {
        End(EXIT_USAGE, "this package may not be installed into a local folder");
        return false;
    }
    if (m_options.connections > 0)
        m_installer->SetUploadConnections(m_options.connections);
    // Refused only for an FTP target and only when CCurlManager reports that active-mode data
    // connections cannot be protected; otherwise both flags are passed on as given.
    if (m_options.activeMode && m_options.requireTls && m_options.target == ETarget::FTP &&
        !CCurlManager::FtpActiveModeProtectsData()) {
        End(EXIT_USAGE,
            "--require-tls cannot be used with --active-mode: the libcurl in use cannot encrypt the "
            "data connections of FTP active mode");
        return false;
    }
    if (m_options.activeMode)
        m_installer->SetFtpActiveMode(true);
    if (m_options.requireTls)
        m_installer->SetFtpTlsRequired(true);
    if (!m_options.sftpPipeline)
        m_installer->SetSftpPipelineEnabled(false);
    if (!m_options.webUser.empty()) {
        m_installer->SetWebUserName(Ansi(m_options.webUser));
        m_installer->SetWebPassword(m_webPassword);
        // Marks the login as already offered, so a WEB_LOGIN question from the session is answered
        // No.
        m_webLoginOffered = true;
    }
    return true;
}

bool CUnattendedInstaller::ReadConfigOptions()
{
    const CConfigFileSet files(*m_descriptor);
    for (const auto& option : m_options.configFiles) {
        // A name the package lacks ends with usage status and lists every name it has, e.g. "(it
        // has: app.ini, db.conf)", or "(it has none)".
        const int index = files.Find(Ansi(option.first));
        if (index < 0) {
            wxString names;
            for (size_t i = 0; i < files.Count(); ++i)
                names += (names.empty() ? "" : ", ") + Ansi(m_descriptor->GetConfigFiles()[i]);
            End(EXIT_USAGE, "--config: the package has no configuration file '" + Ansi(option.first) + "'" +
                                (names.empty() ? wxString(" (it has none)") : " (it has: " + names + ")"));
            return false;
        }
        // Read in binary so the file's bytes reach Ansi unchanged; an empty file is valid and
        // gives an empty text.
        std::ifstream in(option.second, std::ios::binary);
        std::ostringstream content;
        if (in.is_open())
            content << in.rdbuf();
        if (!in.is_open() || in.bad()) {
            End(EXIT_USAGE, "--config: cannot read " + Ansi(option.second));
            return false;
        }
        // The index into the package's configuration list is kept with the text; Configure applies
        // them in this order, so a name given twice ends with the last file's text.
        m_configTexts.emplace_back(static_cast<size_t>(index), Ansi(content.str()));
    }
    return true;
}

void CUnattendedInstaller::PrintConfigStates(const CConfigFileSet& files)
{
    wxString text = "Configuration files:";
    for (size_t i = 0; i < files.Count(); ++i)
        text += "\n  " + Ansi(m_descriptor->GetConfigFiles()[i]) + ": " + ConfigFileStateText(files.State(i));
    m_output.Info(text);
}

bool CUnattendedInstaller::Configure()
{
    CConfigFileSet files(*m_descriptor);
    const auto failure = [this](const wxString& what, const CConfigTaskResult& result) {
        wxString message = what;
        if (result.loginRefused)
            message += "\nThe server refused the password.";
        for (const wxString& text : result.messages)
            message += "\n" + text;
        m_exitMessage = message;
    };

    // The states are always fetched first, also when there is nothing to save.
    CConfigTaskResult fetched = RunConfigTask(false, {});
    // With nothing to save, a failed fetch only costs the listing; with texts to save it fails the
    // run, since they cannot be applied.
    if (!fetched.ok && m_configTexts.empty()) {
        // Only the listing failed: the installation itself stands.
        m_output.Warning("The configuration files' states could not be read.");
        for (const wxString& text : fetched.messages)
            m_output.Warning(text);
        return true;
    }
    if (!fetched.ok) {
        failure("Installed, but the configuration files could not be read:", fetched);
        return false;
    }
    files.Reload();
    if (m_configTexts.empty()) {
        PrintConfigStates(files);
        return true;
    }
    for (const auto& text : m_configTexts)
        files.SetText(text.first, text.second);
    m_output.Task("Saving the configuration files");
    // Records() carries the texts set above; the script's reply is printed even when the save
    // failed.
    CConfigTaskResult saved = RunConfigTask(true, files.Records());
    m_output.Clear();
    if (!saved.reply.empty())
        m_output.Info("The post-install script answered:\n" + saved.reply);
    if (!saved.ok) {
        failure("Installed, but the configuration files could not be saved:", saved);
        return false;
    }
    files.Reload();
    PrintConfigStates(files);
    // Recording is tried only when every file reports configured, and its failure is only a
    // warning: the exit code stays success.
    if (files.AllConfigured() && !RecordProductConfigured(*m_installer, files))
        m_output.Warning("The configured installation could not be recorded for a later run.");
    const wxString page = PostInstallAddressAfterSave(*m_installer);
    if (!page.empty())
        m_output.Info("Open in a browser: " + page);
    // Appended to the success message set by End, which Run prints last.
    m_exitMessage += "\nThe configuration files were saved.";
    return true;
}

CConfigTaskResult CUnattendedInstaller::RunConfigTask(bool save, const std::vector<CConfigFileRecord>& files)
{
    // Cleared first so that the result left by the fetch does not end the wait for the save at
    // once.
    m_configResult.reset();
    if (save)
        m_session->SaveConfiguration(files);
    else
        m_session->FetchConfiguration();
    // The task's questions reach the session, which answers them here.
    while (!m_configResult) {
        // No time limit: the loop ends only once OnConfigurationDone stores a result, and the
        // session is pumped after every wake or 100 ms meanwhile.
        WaitForWake(kIdleWait);
        m_session->Pump();
    }
    return *m_configResult;
}

void CUnattendedInstaller::OnConfigurationDone(const CConfigTaskResult& result)
{
    // Stored as a copy; its presence is the signal RunConfigTask waits for.
    m_configResult = std::make_unique<CConfigTaskResult>(result);
}

CInstallSession::CPlan CUnattendedInstaller::BuildPlan() const
{
    CInstallSession::CPlan plan;
    plan.local = m_options.target == ETarget::LOCAL;
    // An empty --earlier-run leaves both rollBackOnly and continueEarlier false.
    plan.rollBackOnly = m_options.earlierRun == "rollback";
    plan.continueEarlier = m_options.earlierRun == "continue";
    plan.localFolder = Ansi(m_options.folder);
    plan.account.sftp = m_options.target == ETarget::SFTP;
    plan.account.host = Ansi(m_options.host);
    plan.account.userName = Ansi(m_options.user);
    plan.account.password = m_password;
    // Port 0 becomes an empty string, the protocol's default; 2222 becomes "2222".
    plan.account.port = m_options.port > 0 ? wxString::Format("%d", m_options.port) : wxString();
    plan.account.folder = Ansi(m_options.folder);
    plan.webAddress = Ansi(m_options.webAddress);
    plan.notRunning = m_options.noWebServer;
    return plan;
}

void CUnattendedInstaller::WaitForWake(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_wakeLock);
    // The predicate catches a wake that came before the wait began; clearing m_woken afterwards
    // makes each wake count once, and a timeout returns the same way.
    m_wakeChanged.wait_for(lock, timeout, [this] { return m_woken; });
    m_woken = false;
}

void CUnattendedInstaller::EventLoop()
{
    while (!m_ended) {
        // exchange reads and clears the request in one step; a request arriving after it is seen
        // on the next turn.
        if (m_interruptRequested.exchange(false)) {
            HandleInterrupt();
            continue;
        }
        // The wait is cut to the timer: due in 30 ms gives a 30 ms wait, already past due gives 0.
        auto wait = kIdleWait;
        if (m_timerSet) {
            const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_timerDue - std::chrono::steady_clock::now());
            if (untilDue < wait)
                wait = untilDue.count() > 0 ? untilDue : std::chrono::milliseconds(0);
        }
        WaitForWake(wait);
        // Also when nothing woke it: the session notices a phase that can
        // no longer end.
        m_session->Pump();
        // The timer fires after Pump and is cleared before OnTimer, so OnTimer may call StartTimer
        // again.
        if (m_timerSet && std::chrono::steady_clock::now() >= m_timerDue) {
            m_timerSet = false;
            m_session->OnTimer();
        }
    }
}

void CUnattendedInstaller::HandleInterrupt()
{
    if (m_ended)
        return;
    m_interrupted = true;
    // A second interrupt during the rollback abandons it, the quitting at once that the warning
    // below promises.
    if (m_session->Phase() == ESessionPhase::ROLLBACK) {
        m_session->Abandon();
        return;
    }
    m_output.Warning("Interrupted: stopping, and removing what this installation created "
                     "(Ctrl-C again to quit at once)");
    m_installer->Log("Installation interrupted; rolling back.\n");
    // Questions are cancelled before the rollback starts; m_interrupted makes every later Decide
    // and retry answer No.
    m_session->CancelQuestions();
    m_session->RollBack();
}

void CUnattendedInstaller::End(int exitCode, const wxString& message)
{
    m_exitCode = exitCode;
    m_exitMessage = message;
    // Only marks the end: EventLoop stops at its next check, and the session is not stopped here.
    m_ended = true;
}

void CUnattendedInstaller::RemoveProgramFolder()
{
    // The program folder holds only what the package unpacked for this run;
    // the log beside it stays for the user.
    if (m_programFolder.empty())
        return;
    // FTW_DEPTH visits contents before their folder so remove() finds each folder empty; FTW_PHYS
    // removes symbolic links themselves without following them; up to 16 descriptors are held
    // open.
    nftw(m_programFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The session's front end.

void CUnattendedInstaller::WakeFrontEnd()
{
    // Set under the same lock WaitForWake uses, so a wake between its check and its sleep is not
    // lost.
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_woken = true;
    m_wakeChanged.notify_one();
}

bool CUnattendedInstaller::Open(const wxString& target, EShellVerb verb)
{
    // Nothing is launched; the address is printed without any login it carries.
    m_output.Info("Open in a browser: " + WithoutLogin(target));
    return true;
}

void CUnattendedInstaller::ShowStatus(const wxString& text)
{
    m_output.Status(text);
}

void CUnattendedInstaller::StartTimer(int milliseconds)
{
    m_timerSet = true;
    // A single timer: a new start replaces the due time, and EventLoop compares it after each
    // wake.
    m_timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

void CUnattendedInstaller::StopTimer()
{
    m_timerSet = false;
}

void CUnattendedInstaller::OnStepTexts(int step, const CInstallActions::StepTexts& texts)
{
    // The rollback's own line was printed when it started.
    if (m_session->Phase() == ESessionPhase::ROLLBACK)
        return;
    // A step with no file but clearFile set blanks the file line left by the previous step.
    if (!texts.task.empty())
        m_output.Task(texts.task);
    if (!texts.file.empty())
        m_output.File(texts.file);
    else if (texts.clearFile)
        m_output.File(wxString());
}

void CUnattendedInstaller::OnProgress(const CSessionProgress& progress)
{
    m_output.Progress(progress.step, progress.view, progress.index, progress.count);
}

void CUnattendedInstaller::OnTidyStarted()
{
    m_output.Task("Removing temporary files");
}

void CUnattendedInstaller::OnPhaseStarted(ESessionPhase phase, const wxString& task)
{
    // Entering the actions phase clears the status line left by earlier phases.
    if (phase == ESessionPhase::ACTIONS)
        m_output.Status(wxString());
    if (!task.empty())
        m_output.Task(task);
}

void CUnattendedInstaller::OnNote(const wxString& text, CUserPrompt::EIcon icon)
{
    // Warnings and errors go to the warning output, every other icon to plain information.
    if (icon == CUserPrompt::ICON_WARNING || icon == CUserPrompt::ICON_ERROR)
        m_output.Warning(text);
    else
        m_output.Info(text);
}

void CUnattendedInstaller::OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message)
{
    // Only the end of the whole run sets the exit; the ends of earlier phases are ignored here.
    if (phase != ESessionPhase::DONE)
        return;
    m_output.Clear();
    // These cases apply only to a failed, uninterrupted run and are tried in this order; the first
    // that matches replaces or extends the session's message.
    if (!ok && !m_interrupted && m_earlierRunLeft) {
        End(EXIT_FAILED,
            "Not installed: an earlier installation into this folder did not finish. Choose what "
            "happens to it with --earlier-run continue or --earlier-run rollback; nothing was "
            "changed.");
        return;
    }
    if (!ok && !m_interrupted && m_webAddressUnknown) {
        End(EXIT_FAILED, message + "\nGive it with --web-address, or --no-web-server.");
        return;
    }
    if (!ok && !m_interrupted && m_plainFtpRefused) {
        End(EXIT_FAILED, message + "\nNot installed: give --allow-plain-ftp to log in to this FTP server "
                                   "without encryption.");
        return;
    }
    // Matched only when the session's failure message is the very question answered No, so an
    // unrelated later failure keeps its own message.
    if (!ok && !m_interrupted && m_declinedOption && message == m_declinedQuestion) {
        End(EXIT_FAILED, wxString::Format("Not installed: the answer to the question above was no (%s).",
                                          m_declinedOption));
        return;
    }
    // An interrupt gives EXIT_INTERRUPTED even when the phase reports success.
    End(m_interrupted ? EXIT_INTERRUPTED : (ok ? EXIT_INSTALLED : EXIT_FAILED), message);
}

// The questions.

bool CUnattendedInstaller::Decide(EAnswer answer, const wxString& question, const char* option)
{
    // After an interrupt every question is No and nothing is recorded as declined.
    if (m_interrupted)
        return false;
    if (answer == EAnswer::ASK) {
        bool yes = false;
        m_output.Clear();
        // Without a terminal, after three unclear answers or at end of input, the question falls
        // through and is answered No as if by the option, and the printed line names that option:
        // --overwrite ask without a terminal prints the question with "-> no (--overwrite)".
        if (HaveTerminal() && AskTerminalYesNo(std::string(question.utf8_str()), yes)) {
            if (!yes) {
                m_declinedQuestion = question;
                // Remembered so that OnPhaseEnded can name the option when the run fails on this
                // question.
                m_declinedOption = option;
            }
            return yes;
        }
        answer = EAnswer::NO;
    }
    const bool yes = answer == EAnswer::YES;
    if (!yes) {
        m_declinedQuestion = question;
        m_declinedOption = option;
    }
    m_output.Info(question + "\n  -> " + (yes ? "yes" : "no") + " (" + option + ")");
    return yes;
}

bool CUnattendedInstaller::UseRetry()
{
    // With the default of 2, the first two failures are retried and the third is answered No;
    // after an interrupt no retry is made, whatever is left.
    if (m_interrupted || m_retriesLeft <= 0)
        return false;
    --m_retriesLeft;
    return true;
}

CAnswer CUnattendedInstaller::Ask(const CQuestion& question)
{
    CAnswer answer;
    switch (question.kind) {
    case CQuestion::OVERWRITE:
        answer.yes = Decide(m_options.overwrite, question.text, "--overwrite");
        break;
    case CQuestion::CREATE_FOLDER:
        // The folder was named on the command line: it is meant to be there.
        m_output.Info(question.text + "\n  -> yes (--folder)");
        answer.yes = true;
        break;
    case CQuestion::NO_WEB_SERVER:
        m_output.Info(question.text + "\n  -> OK (--no-web-server)");
        answer.yes = true;
        break;
    case CQuestion::WEB_LOGIN:
        answer = AnswerWebLogin();
        break;
    case CQuestion::RETRY: {
        answer.yes = UseRetry();
        m_output.Warning(question.text + "\n  -> " +
                         (answer.yes ? wxString::Format("yes (%d more with --retries)", m_retriesLeft)
                                     : wxString("no (--retries used up)")));
        break;
    }
    case CQuestion::WORKER_ERROR:
        answer = AnswerWorkerError(question);
        break;
    case CQuestion::SCRIPT_REPLY:
        m_output.Info("The post-install script answered:\n" + question.text);
        answer.yes = true;
        break;
    case CQuestion::NOTICE: {
        const wxString message =
            question.caption.empty() ? question.text : question.caption + ": " + question.text;
        if (question.icon == CUserPrompt::ICON_WARNING || question.icon == CUserPrompt::ICON_ERROR)
            m_output.Warning(message);
        else
            m_output.Info(message);
        answer.yes = true;
        break;
    }
    case CQuestion::NEWER_LOADER:
        answer.yes = Decide(m_options.downloadLoaderAnyway, question.text, "--download-loader");
        break;
    case CQuestion::YES_NO:
        // A question no option covers is always No, printed with this text in place of an option
        // name, and still recorded as declined.
        answer.yes = Decide(EAnswer::NO, question.text, "no option answers this question");
        break;
    case CQuestion::WEB_ADDRESS_UNKNOWN:
        // The run fails with the session's message; the options to give
        // are added to it.
        m_webAddressUnknown = true;
        answer.yes = true;
        break;
    case CQuestion::TRUST_CERTIFICATE:
        answer.yes = Decide(m_options.trustCertificate, question.text, "--trust-certificate");
        break;
    case CQuestion::TRUST_HOST_KEY:
        answer = AnswerHostKey(question);
        break;
    case CQuestion::PLAIN_FTP_LOGIN:
        // Never asked on the terminal: only the option lets a password go
        // unencrypted.
        answer.yes = !m_interrupted && m_options.allowPlainFtp;
        if (answer.yes) {
            m_output.Warning(question.text + "\n  -> yes (--allow-plain-ftp)");
        } else {
            // Lets OnPhaseEnded add the --allow-plain-ftp hint to the failure.
            m_plainFtpRefused = true;
            m_output.Info(question.text + "\n  -> no (--allow-plain-ftp allows it)");
        }
        break;
    case CQuestion::EARLIER_RUN:
        answer = AnswerEarlierRun(question);
        break;
    }
    return answer;
}

CAnswer CUnattendedInstaller::AnswerEarlierRun(const CQuestion& question)
{
    CAnswer answer;
    // After an interrupt nothing is set on the answer.
    if (m_interrupted)
        return answer;
    m_output.Clear();
    const std::string& choice = m_options.earlierRun;
    // m_earlierRolledBack also makes Run skip the configuration step.
    if (choice == "rollback") {
        answer.rollBack = true;
        m_earlierRolledBack = true;
        m_output.Info(question.text + "\n  -> roll back (--earlier-run)");
        return answer;
    }
    if (choice == "continue") {
        answer.yes = question.canContinue;
        m_output.Info(question.text + "\n  -> " +
                      (question.canContinue
                           ? wxString("continue (--earlier-run)")
                           : wxString("it cannot be continued; --earlier-run rollback undoes it")));
        // A run that cannot be continued is left as it is, and OnPhaseEnded then explains the
        // --earlier-run choices.
        m_earlierRunLeft = !answer.yes;
        return answer;
    }
    bool yes = false;
    if (HaveTerminal()) {
        // On a terminal continuing is offered first when possible; on No or no clear answer
        // rolling back is offered, asked with the question itself when continuing was never
        // possible.
        if (question.canContinue && AskTerminalYesNo(std::string(question.text.utf8_str()), yes) && yes) {
            answer.yes = true;
            return answer;
        }
        const std::string rollBack = question.canContinue ? std::string("Roll it back instead?")
                                                          : std::string(question.text.utf8_str());
        if (AskTerminalYesNo(rollBack, yes) && yes) {
            answer.rollBack = true;
            m_earlierRolledBack = true;
            return answer;
        }
    } else {
        m_output.Info(question.text);
    }
    // Neither chosen: the earlier run stays, and OnPhaseEnded fails the installation with the
    // --earlier-run message.
    m_earlierRunLeft = true;
    return answer;
}

CAnswer CUnattendedInstaller::AnswerHostKey(const CQuestion& question)
{
    CAnswer answer;
    if (m_options.hostKeyFingerprint.empty()) {
        answer.yes = Decide(m_options.trustHostKey, question.text, "--trust-host-key");
        return answer;
    }
    // With a fingerprint given, only an exact, case-sensitive match with the server's fingerprint
    // is trusted, and trustHostKey is not consulted.
    answer.yes =
        !m_interrupted && question.fingerprint == wxString::FromUTF8(m_options.hostKeyFingerprint.c_str());
    m_output.Info(question.text + "\n  -> " + (answer.yes ? "yes" : "no, not the key given") +
                  " (--trust-host-key)");
    return answer;
}

bool CUnattendedInstaller::AcceptChangedHostKey(const CQuestion& question)
{
    // A changed key is accepted only through a given fingerprint, never through --trust-host-key
    // yes or ask.
    if (m_interrupted || m_options.hostKeyFingerprint.empty())
        return false;
    if (question.fingerprint != wxString::FromUTF8(m_options.hostKeyFingerprint.c_str())) {
        m_output.Warning(wxString::Format("The SFTP server %s shows the key %s, not the %s given with "
                                          "--trust-host-key.",
                                          question.host, question.fingerprint,
                                          wxString::FromUTF8(m_options.hostKeyFingerprint.c_str())));
        return false;
    }
    m_output.Warning(
        wxString::Format("The host key of the SFTP server %s has changed to %s, the key given with "
                         "--trust-host-key: it replaces the key trusted before.",
                         question.host, question.fingerprint));
    return true;
}

CAnswer CUnattendedInstaller::AnswerWebLogin()
{
    // The login of the options is offered once; the server refused it when
    // it asks again.
    CAnswer answer;
    if (m_webLoginOffered || m_options.webUser.empty())
        return answer;
    m_webLoginOffered = true;
    answer.yes = true;
    answer.userName = Ansi(m_options.webUser);
    answer.password = m_webPassword;
    return answer;
}

CAnswer CUnattendedInstaller::AnswerWorkerError(const CQuestion& question)
{
    CAnswer answer;
    m_output.Warning(question.text);
    // A report is sent only when the session offers one and --send-error-report was given; a
    // failed send is a warning that points to the log.
    if (question.offerReport && m_options.sendErrorReport) {
        CReportContact contact;
        contact.email = Ansi(m_options.reportEmail);
        if (SendErrorReportToMaker(*m_installer, question.text, contact))
            m_output.Info("The report was sent successfully.");
        else
            m_output.Warning("The error report could not be sent; the log is at " +
                             Ansi(LogPath(m_installer->GetLogPath())));
    }
    // A notice that needs no answer spends no retry.
    if (!question.waitForAnswer)
        return answer;
    // Draws on the same --retries budget as RETRY questions.
    answer.yes = UseRetry();
    m_output.Info(answer.yes ? wxString::Format("  -> retry (%d more with --retries)", m_retriesLeft)
                             : wxString("  -> cancel (--retries used up)"));
    return answer;
}
