#include "UnattendedInstaller.h"

#include "TerminalInput.h"
#include "core/Installer.h"
#include "engine/FinishInstallation.h"
#include "engine/InstallActions.h"
#include "engine/MakerSites.h"
#include "engine/ReviewSummary.h"
#include "engine/TaskStarter.h"
#include "engine/UserPrompt.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <cstdlib>
#include <ctime>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

enum EReportSource { SOURCE_ACCOUNT = 1, SOURCE_WEB, SOURCE_ACTIONS, SOURCE_ROLLBACK };

// How long the main loop sleeps when nothing happens; also the delay before
// a Ctrl-C is noticed.
const std::chrono::milliseconds kIdleWait(100);
// How long the end waits for workers still running.
const std::chrono::milliseconds kEndWait(30000);

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

// A package folder name must stay one folder below the target.
bool IsPlainFolderName(const wxString& name)
{
    if (name == "." || name == "..")
        return false;
    for (wxUniChar c : name) {
        if (c == '/' || c == '\\' || c < 32)
            return false;
    }
    return true;
}

wxString Ansi(const std::string& text)
{
    return FromAnsi(text);
}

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

// The log lies in the parent of the program folder; its path is shown
// without the detour.
std::string LogPath(const std::string& path)
{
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
    : m_options(options), m_password(password), m_webPassword(webPassword), m_output(options.progress),
      m_accountReports(m_queue, SOURCE_ACCOUNT), m_webReports(m_queue, SOURCE_WEB),
      m_actionsReports(m_queue, SOURCE_ACTIONS), m_rollbackReports(m_queue, SOURCE_ROLLBACK),
      m_prompt(options, m_output, m_queue)
{
    m_retriesLeft = options.retries;
}

CUnattendedInstaller::~CUnattendedInstaller()
{
    if (m_installer) {
        m_prompt.Cancel();
        m_installer->StopAllWorkers();
    }
    SetUserPrompt(nullptr);
    SetTrustPrompt(nullptr);
    SetShellOpener(nullptr);
    m_actions.reset();
    m_webFlow.reset();
    m_accountFlow.reset();
    m_starter.reset();
    m_installer.reset();
    m_descriptor.reset();
    m_package.reset();
    RemoveProgramFolder();
}

int64_t CUnattendedInstaller::NowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started)
        .count();
}

void CUnattendedInstaller::Interrupt()
{
    m_interruptRequested = true;
    m_queue.Wake();
}

int CUnattendedInstaller::Run()
{
    m_started = std::chrono::steady_clock::now();
    if (!OpenPackage() || !ApplyOptions()) {
        m_output.Error(m_exitMessage);
        return m_exitCode;
    }
    SetUserPrompt(&m_prompt);
    SetTrustPrompt(&m_prompt);
    SetShellOpener(&m_prompt);

    m_starter = std::make_unique<CInstallerTaskStarter>(*m_installer);
    m_accountFlow = std::make_unique<CAccountTestFlow>(*m_installer, *m_starter, *this, &m_accountReports,
                                                       &m_accountReports, &m_accountReports);
    m_webFlow = std::make_unique<CWebServerTestFlow>(*m_installer, *m_starter, *this, &m_webReports,
                                                     &m_webReports, &m_webReports);
    m_actions = std::make_unique<CInstallActions>(*m_installer, *m_starter, *this, &m_actionsReports);

    BeginAccountTest();
    EventLoop();

    m_output.Clear();
    m_installer->WaitForWorkers(kEndWait);
    if (m_exitCode == EXIT_INSTALLED)
        m_output.Info(m_exitMessage);
    else
        m_output.Error(m_exitMessage);
    m_output.Info("Log: " + Ansi(LogPath(m_installer->GetLogPath())));
    return m_exitCode;
}

bool CUnattendedInstaller::OpenPackage()
{
    const std::string path = m_options.installer;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        End(EXIT_FAILED, wxString::Format("Installation file not found at:\n%s", Ansi(path)));
        return false;
    }

    // The driver's program folder holds what the package unpacks; the log
    // goes beside it, into a folder of this run's own.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-install.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        End(EXIT_FAILED, "Cannot create a temporary folder in " + Ansi(pattern));
        return false;
    }
    m_workFolder = buffer.data();
    m_programFolder = m_workFolder + "/program/";
    if (mkdir(m_programFolder.c_str(), 0700) != 0) {
        End(EXIT_FAILED, "Cannot create a temporary folder in " + Ansi(m_workFolder));
        return false;
    }

    // The generator names the server work folder.
    srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));

    const wxString corrupt = wxString("This installer appears to be corrupt.") + "\n\n" +
                             "Please contact the provider of this productto obtain a new copy." + "\n";
    m_package = std::make_unique<CPackageFile>(path);
    if (!m_package->ReadTrailer()) {
        End(EXIT_FAILED, corrupt);
        return false;
    }
    m_descriptor = std::make_unique<CPackageDescriptor>();
    m_installer = std::make_unique<CInstaller>(*m_descriptor, *m_package, m_programFolder + "tessaly-install",
                                               path, "0", "0", std::string());
    if (!m_installer->WereLocaleFilesUnpacked()) {
        End(EXIT_FAILED, corrupt);
        return false;
    }
    if (m_descriptor->HasDriverMismatch()) {
        End(EXIT_FAILED, "Error: The program was forced to close due to a Driver mismatch");
        return false;
    }
    m_installer->LogText("Unattended installation (tessaly-install), no stub.\n");
    CCurlManager::GlobalInit();
    return true;
}

bool CUnattendedInstaller::ApplyOptions()
{
    if (m_options.packageFolderGiven) {
        const wxString name = Ansi(m_options.packageFolder);
        if (!IsPlainFolderName(name)) {
            End(EXIT_USAGE, "--package-folder must be one folder name");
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
    if (m_options.activeMode)
        m_installer->SetFtpActiveMode(true);
    if (!m_options.webUser.empty()) {
        m_installer->SetWebUserName(Ansi(m_options.webUser));
        m_installer->SetWebPassword(m_webPassword);
        m_webLoginOffered = true;
    }
    return true;
}

void CUnattendedInstaller::BeginAccountTest()
{
    m_phase = EPhase::ACCOUNT;
    CAccountRecord& account = GetAccountRecord();
    if (m_options.target == ETarget::LOCAL) {
        m_installer->SetRemote(false);
        account.protocol = PROTOCOL_LOCAL;
        m_accountFlow->Reset();
        m_output.Task("Checking the installation folder");
        m_accountFlow->NextLocal(Ansi(m_options.folder));
        return;
    }
    m_installer->SetRemote(true);
    const bool sftp = m_options.target == ETarget::SFTP;
    account.protocol = sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
    m_accountFlow->Reset();
    CAccountFields fields;
    fields.sftp = sftp;
    fields.host = Ansi(m_options.host);
    fields.userName = Ansi(m_options.user);
    fields.password = m_password;
    fields.port = m_options.port > 0 ? wxString::Format("%d", m_options.port) : wxString();
    fields.folder = Ansi(m_options.folder);
    CAccountTestFlow::StoreAccount(fields, account);
    m_installer->Log("New FTP details: " + CCurlManager::GetHostPortFolderUrl(account) + "\n");
    m_output.Task("Checking the account " + CCurlManager::GetHostPortFolderUrl(account));
    if (m_accountFlow->Next())
        OnAccountAccepted();
}

void CUnattendedInstaller::OnAccountAccepted()
{
    if (m_phase != EPhase::ACCOUNT)
        return;
    m_output.Status(wxString());
    BeginWebServerTest();
}

void CUnattendedInstaller::OnAccountRejected(const wxString& reason)
{
    FailAndRollBack(reason, EXIT_FAILED);
}

void CUnattendedInstaller::BeginWebServerTest()
{
    m_phase = EPhase::WEB;
    const bool notRunning = m_options.noWebServer;
    if (!notRunning && !m_installer->UsesWebServer()) {
        // The package needs no web server: the wizard skips its page.
        BeginActions();
        return;
    }
    wxString address = Ansi(m_options.webAddress);
    if (!notRunning && address.empty()) {
        const wxString found = GetAccountRecord().webAddress;
        if (m_installer->IsRemote() && m_accountFlow->DetectionValue() == 1 && !found.empty()) {
            address = found;
            m_output.Info("The account test found the web address " + address);
        } else {
            FailAndRollBack(
                "The web address of the installation folder is not known: the account test did not "
                "find it.\nGive it with --web-address, or --no-web-server.",
                EXIT_FAILED);
            return;
        }
    }
    m_output.Task(notRunning
                      ? wxString("No web server yet: skipping the steps that need it")
                      : "Testing the web server at " + CWebServerTestFlow::NormalizeWebAddress(address));
    m_webFlow->Reset();
    if (m_webFlow->Next(address, notRunning) == CWebServerTestFlow::NEXT_LEAVE)
        BeginActions();
}

void CUnattendedInstaller::OnWebServerAccepted()
{
    if (m_phase != EPhase::WEB)
        return;
    m_output.Status(wxString());
    // The page presses Next itself; the address stays the tested one.
    if (m_webFlow->Next(m_installer->GetWebAddress(), m_options.noWebServer) ==
        CWebServerTestFlow::NEXT_LEAVE)
        BeginActions();
}

void CUnattendedInstaller::OnWebServerRetry()
{
    m_webFlow->Next(m_installer->GetWebAddress(), m_options.noWebServer);
}

void CUnattendedInstaller::OnWebServerRejected(const wxString& reason)
{
    FailAndRollBack(reason, EXIT_FAILED);
}

void CUnattendedInstaller::BeginActions()
{
    m_phase = EPhase::ACTIONS;
    m_output.Status(wxString());
    m_output.Info(BuildReviewSummary(*m_installer));
    m_actions->Start(NowMs());
}

void CUnattendedInstaller::OnChainFinished(bool errorSeen)
{
    FinishRun(errorSeen);
}

void CUnattendedInstaller::FinishRun(bool errorSeen)
{
    m_output.Clear();
    CFinishResult finished = FinishInstallation(*m_installer, errorSeen, false);
    const wxString notice = BuildPermissionsNotice(*m_installer);
    if (!notice.empty())
        m_output.Warning(notice);
    if (!finished.saved)
        m_output.Warning("The installation could not be recorded for a later run of this installer.");
    if (!finished.postInstallPageUrl.empty())
        m_prompt.Open(finished.postInstallPageUrl, SHELL_OPEN);

    const wxString product = Ansi(m_descriptor->GetProductName());
    if (errorSeen) {
        wxString message = "The installation of " + product + " is not complete";
        if (!m_actions->LastError().empty())
            message += ": " + m_actions->LastError();
        message += "\nRun the installer again to complete the tasks.";
        End(EXIT_FAILED, message);
        return;
    }
    wxString where;
    if (m_installer->IsRemote())
        where = CCurlManager::GetHostPortFolderUrl(GetAccountRecord());
    else
        where = m_installer->GetLocalFolder();
    where += m_installer->GetPackageFolderName();
    wxString message = "Installed " + product + " into " + where;
    if (m_installer->UsesWebServer() && !m_installer->GetWebAddress().empty()) {
        wxString address = m_installer->GetWebAddress();
        if (!m_installer->GetPackageFolderName().empty())
            address += m_installer->GetPackageFolderName() + "/";
        message += "\nIt answers at " + address;
    }
    End(EXIT_INSTALLED, message);
}

void CUnattendedInstaller::FailAndRollBack(const wxString& message, int exitCode)
{
    if (m_phase == EPhase::CANCELLING || m_phase == EPhase::DONE)
        return;
    m_pendingExitCode = exitCode;
    m_pendingMessage = message;
    StartRollback();
}

void CUnattendedInstaller::StartRollback()
{
    m_phase = EPhase::CANCELLING;
    m_timerSet = false;
    m_starter->ResumeWorker();
    m_starter->StopWorker();
    m_starter->AttachListener(&m_rollbackReports);
    m_output.Task("Removing what this installation created");
    m_starter->StartDeleteCreatedFiles(&m_rollbackReports);
}

void CUnattendedInstaller::HandleInterrupt()
{
    ++m_interrupts;
    if (m_phase == EPhase::DONE)
        return;
    m_prompt.Cancel();
    if (m_phase == EPhase::CANCELLING) {
        m_starter->ResumeWorker();
        m_starter->StopWorker();
        End(EXIT_INTERRUPTED, "Rollback is not complete: some installation files may persist.");
        return;
    }
    m_output.Warning("Interrupted: stopping, and removing what this installation created "
                     "(Ctrl-C again to quit at once)");
    m_installer->Log("Installation interrupted; rolling back.\n");
    m_pendingExitCode = EXIT_INTERRUPTED;
    m_pendingMessage = "Installation is not complete: interrupted. What it had created was removed.";
    StartRollback();
}

void CUnattendedInstaller::End(int exitCode, const wxString& message)
{
    m_exitCode = exitCode;
    m_exitMessage = message;
    m_phase = EPhase::DONE;
}

void CUnattendedInstaller::OnStalled()
{
    if (m_phase == EPhase::CANCELLING) {
        End(m_pendingExitCode, m_pendingMessage + "\nThe removal did not finish; some files may persist.");
        return;
    }
    wxString message = "The installation stopped without finishing.";
    if (m_actions && !m_actions->LastError().empty())
        message = m_actions->LastError();
    FailAndRollBack(message, EXIT_FAILED);
}

void CUnattendedInstaller::EventLoop()
{
    while (m_phase != EPhase::DONE) {
        if (m_interruptRequested.exchange(false)) {
            HandleInterrupt();
            continue;
        }
        auto wait = kIdleWait;
        const auto now = std::chrono::steady_clock::now();
        if (m_timerSet) {
            auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(m_timerDue - now);
            if (untilDue < wait)
                wait = untilDue.count() > 0 ? untilDue : std::chrono::milliseconds(0);
        }
        CEngineEvent event;
        if (m_queue.Take(event, wait)) {
            Dispatch(event);
            continue;
        }
        if (m_timerSet && std::chrono::steady_clock::now() >= m_timerDue) {
            m_timerSet = false;
            if (m_phase == EPhase::ACCOUNT)
                m_accountFlow->OnTimer();
            continue;
        }
        // Every worker's reports are queued before it ends: with none left
        // running and nothing queued, no report will come any more.
        if (!m_timerSet && m_installer->WaitForWorkers(std::chrono::milliseconds(0)) && m_queue.Empty())
            OnStalled();
    }
}

void CUnattendedInstaller::Dispatch(CEngineEvent& event)
{
    if (event.kind == CEngineEvent::CALL) {
        event.call();
        return;
    }
    switch (event.source) {
    case SOURCE_ACCOUNT:
        if (m_phase != EPhase::ACCOUNT)
            return;
        switch (event.kind) {
        case CEngineEvent::DETECTION_STATUS:
            m_accountFlow->OnDetectionStatus(event.step);
            break;
        case CEngineEvent::DETECTION_RESULT:
            m_accountFlow->OnDetectionResult(event.value);
            break;
        case CEngineEvent::DETECTION_ERROR:
            m_accountFlow->OnDetectionError(event.responseCode, event.transferCode, event.detail);
            break;
        case CEngineEvent::DETECTION_DONE:
            m_accountFlow->OnDetectionDone();
            break;
        case CEngineEvent::RESULT:
            m_accountFlow->OnUndoResult(event.flag);
            break;
        default:
            break;
        }
        break;
    case SOURCE_WEB:
        if (m_phase != EPhase::WEB)
            return;
        switch (event.kind) {
        case CEngineEvent::STEP_START:
            m_webFlow->OnStepStart(event.step);
            break;
        case CEngineEvent::STEP_COMPLETE:
            m_webFlow->OnStepComplete(event.step);
            break;
        case CEngineEvent::ERROR:
            m_webFlow->OnError(event.text);
            break;
        case CEngineEvent::DETECTION_RESULT:
            m_webFlow->OnDetectionResult(event.value);
            break;
        case CEngineEvent::RESULT:
            m_webFlow->OnUndoResult(event.flag);
            break;
        default:
            break;
        }
        break;
    case SOURCE_ACTIONS:
        if (m_phase == EPhase::ACTIONS)
            DispatchActions(event);
        break;
    case SOURCE_ROLLBACK:
        if (m_phase != EPhase::CANCELLING)
            return;
        if (event.kind == CEngineEvent::STEP_START) {
            m_rollbackProgress.StepStarted(event.step, NowMs());
        } else if (event.kind == CEngineEvent::PROGRESS) {
            m_output.Progress(event.step, m_rollbackProgress.Update(ReportOf(event), NowMs()), event.index,
                              event.count);
        } else if (event.kind == CEngineEvent::RESULT) {
            if (!event.flag)
                m_output.Warning("Not everything this installation created could be removed.");
            End(m_pendingExitCode, m_pendingMessage);
        }
        break;
    default:
        break;
    }
}

void CUnattendedInstaller::DispatchActions(CEngineEvent& event)
{
    switch (event.kind) {
    case CEngineEvent::STEP_START: {
        CInstallActions::StepTexts texts = m_actions->OnStepStarted(event.step, NowMs());
        if (!texts.task.empty())
            m_output.Task(texts.task);
        if (!texts.file.empty())
            m_output.File(texts.file);
        else if (texts.clearFile)
            m_output.File(wxString());
        break;
    }
    case CEngineEvent::PROGRESS:
        m_output.Progress(event.step, m_actions->OnProgress(ReportOf(event), NowMs()), event.index,
                          event.count);
        break;
    case CEngineEvent::STEP_COMPLETE:
        m_actions->OnStepCompleted(event.step, event.text);
        break;
    case CEngineEvent::ERROR:
        m_actions->OnStepError(event.step, event.code, event.text, event.offerReport, event.waitForAnswer);
        break;
    default:
        break;
    }
}

void CUnattendedInstaller::RemoveProgramFolder()
{
    // The program folder holds only what the package unpacked for this run;
    // the log beside it stays for the user.
    if (m_programFolder.empty())
        return;
    nftw(m_programFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Front end of the pages.

void CUnattendedInstaller::ShowStatus(const wxString& text)
{
    m_output.Status(text);
}

bool CUnattendedInstaller::AskOverwrite(const wxString& question)
{
    return m_prompt.Decide(m_options.overwrite, question, "--overwrite");
}

bool CUnattendedInstaller::AskCreateFolder(const wxString& question)
{
    // The folder was named on the command line: it is meant to be there.
    m_output.Info(question + "\n  -> yes (--folder)");
    return true;
}

void CUnattendedInstaller::ShowWarning(const wxString& text)
{
    // Failures of the tests end the run with the same text; other notices
    // are shown as they come.
    if (m_phase == EPhase::ACTIONS)
        m_output.Warning(text);
}

void CUnattendedInstaller::ShowWarning(const wxString& text, const wxString& caption, bool error)
{
    ShowWarning(caption.empty() ? text : caption + ": " + text);
}

void CUnattendedInstaller::StartTimer(int milliseconds)
{
    m_timerSet = true;
    m_timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

void CUnattendedInstaller::StopTimer()
{
    m_timerSet = false;
}

bool CUnattendedInstaller::ConfirmNoWebServer(const wxString& text)
{
    m_output.Info(text + "\n  -> OK (--no-web-server)");
    return true;
}

bool CUnattendedInstaller::AskWebLogin(wxString& userName, wxString& password)
{
    // The login of the options is offered once; the server refused it when
    // it asks again.
    if (m_webLoginOffered || m_options.webUser.empty())
        return false;
    m_webLoginOffered = true;
    userName = Ansi(m_options.webUser);
    password = m_webPassword;
    return true;
}

bool CUnattendedInstaller::UseRetry()
{
    if (m_retriesLeft <= 0)
        return false;
    --m_retriesLeft;
    return true;
}

bool CUnattendedInstaller::AskRetry(const wxString& text)
{
    const bool retry = UseRetry();
    m_output.Warning(text + "\n  -> " +
                     (retry ? wxString::Format("yes (%d more with --retries)", m_retriesLeft)
                            : wxString("no (--retries used up)")));
    return retry;
}

bool CUnattendedInstaller::ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer,
                                           int code)
{
    m_output.Warning(message);
    if (offerReport && m_options.sendErrorReport) {
        CReportContact contact;
        contact.email = Ansi(m_options.reportEmail);
        if (SendErrorReportToMaker(*m_installer, message, contact))
            m_output.Info("The report was sent successfully.");
        else
            m_output.Warning("The error report could not be sent; the log is at " +
                             Ansi(LogPath(m_installer->GetLogPath())));
    }
    if (!waitForAnswer)
        return true;
    const bool retry = UseRetry();
    m_output.Info(retry ? wxString::Format("  -> retry (%d more with --retries)", m_retriesLeft)
                        : wxString("  -> cancel (--retries used up)"));
    return !retry;
}

void CUnattendedInstaller::ShowScriptReply(const wxString& reply)
{
    m_output.Info("The post-install script answered:\n" + reply);
}

void CUnattendedInstaller::OpenLoaderWizard(const wxString& url)
{
    m_prompt.Open(url, SHELL_OPEN);
}

void CUnattendedInstaller::OnTidyStarted()
{
    m_output.Task("Removing temporary files");
}

void CUnattendedInstaller::CallAfterQueuedReports(std::function<void()> call)
{
    // A decision of the actions chain, once its page is still the current one.
    m_queue.Post([this, call] {
        if (m_phase == EPhase::ACTIONS)
            call();
    });
}
