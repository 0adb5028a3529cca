// Loader provisioning: whether a loader is needed, the download site, the
// loader folder, the choice of method and what follows a transfer (folder
// permissions, the Loader Wizard page).
#include "engine/loader/LoaderProvisioning.h"
#include "engine/webserver/HelperRequests.h"

#include "core/Installer.h"
#include "core/InstallerCurlProgress.h"
#include "core/MakerSites.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "engine/workers/UserPrompt.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "platform/ShellOpener.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

namespace
{

// The loader folder's name; it goes below the package folder when one is set.
const char kLoaderFolder[] = "quarvel";
// Added to each download host to form the site address.
const char kSitePath[] = "/kdr";

wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// True for 2.4, 2.10 or 3.0; false for 2.3 or 1.9.
bool IsVersionAtLeast24(const CServerCapabilities& caps)
{
    return caps.loaderVersion[0] > 2 || (caps.loaderVersion[0] == 2 && caps.loaderVersion[1] >= 4);
}

// Drops a trailing carriage return, so a reply starting "OK\r\n" still gives "OK".
wxString FirstLine(const wxString& text)
{
    wxString line = text.BeforeFirst('\n');
    if (line.EndsWith("\r"))
        line.RemoveLast();
    return line;
}

// The worker's checkpoint decides whether the step's transfers abort; the
// previous one comes back when the task ends.
class CProgressWorkerScope
{
  public:
    // The previous worker is saved before it is replaced. The destructor puts it back, so code
    // using the same progress object after this scope sees its own checkpoint again.
    CProgressWorkerScope(CInstallerCurlProgress& progress, CWorkerCheckpoint* worker)
        : m_progress(progress), m_previous(progress.worker)
    {
        m_progress.worker = worker;
    }
    ~CProgressWorkerScope() { m_progress.worker = m_previous; }

  private:
    CInstallerCurlProgress& m_progress;
    CWorkerCheckpoint* m_previous;
};

} // namespace

// The step's transfers answer to this task's checkpoint for the whole check. The scope restores
// the previous checkpoint even when the check returns early.
bool InstallLoaders(CTaskContext& context, CInstallerCurlProgress& stepProgress)
{
    CProgressWorkerScope scope(stepProgress, &context);
    CLoaderProvisioning provisioning(context, stepProgress);
    return provisioning.CheckLoaders();
}

CLoaderProvisioning::CLoaderProvisioning(CTaskContext& context, CInstallerCurlProgress& stepProgress)
    : m_context(context), m_installer(context.GetInstaller()), m_stepProgress(stepProgress)
{
}

// Order matters: the cheap checks that end the task with success come first, then the package
// folder name, the loader folder, a working download site and finally the transfer. Returning true
// does not mean a loader was transferred: no web server, no encoded files, or a loader that will
// do all end here as success.
bool CLoaderProvisioning::CheckLoaders()
{
    m_installer.Log("CheckLoaders\n");
    if (!m_installer.UsesWebServer()) {
        m_installer.Log("HTTP not enabled\n");
        return true;
    }
    if (!m_installer.GetDescriptor().HasEncodedFiles()) {
        m_installer.Log("Auto Loader install disabled\n");
        return true;
    }
    if (IsLoaderUpToDate())
        return true;
    // The loaders go below the package folder and nowhere else.
    const wxString packageFolder = m_installer.GetPackageFolderName();
    // An empty package folder name is accepted, and the loader folder then sits directly in the
    // target folder. A name that fails IsSafeRelativePath stops the task before anything is
    // created.
    if (!packageFolder.empty() && !IsSafeRelativePath(ToAnsi(packageFolder))) {
        const wxString message =
            wxString::Format(Tr("The package folder name '%s' is not a folder name."), packageFolder);
        m_installer.Log(message + "\n");
        m_context.ReportError(5, message, true, false, -1);
        return false;
    }

    m_installer.Log("Suitable Loaders not currently installed: checking caps\n");
    StepStart(5);
    // The URL comes from ShownTarget, so the web user name and password never reach the log.
    m_installer.Log("Loaders helper script URL:\n" + ShownTarget().GetConfigTestUrl() + "\n");
    {
        CCurlManager session(true);
        CreateLoaderFolder(session);
    }

    std::string host;
    if (!FindDownloadSite(host))
        return false;
    return TransferLoaders(host);
}

// Answers true when the loader on the server will do and the user does not
// want a newer one.
bool CLoaderProvisioning::IsLoaderUpToDate()
{
    const CServerCapabilities& caps = m_installer.GetServerCapabilities();
    if (!caps.loadersPresent)
        return false;
    if (m_installer.GetDescriptor().IsAllBinary())
        m_installer.Log("Suitable Loaders already installed\n");
    // A loader older than 2.4 is always replaced, without asking the user.
    if (!IsVersionAtLeast24(caps))
        return false;
    m_installer.Log("Suitable Loaders already installed\n");
    // The user is asked only when a 2.4-or-newer loader is present; choosing the newer download
    // makes this method answer false.
    const bool again = m_context.GetPrompt().AskNewerLoader(
        Tr("Loader Detected"),
        Tr("Loader already found on this machine, would you like to download the latest Loader anyway?"));
    return !again;
}

bool CLoaderProvisioning::CreateLoaderFolder(CCurlManager& session)
{
    const wxString folder = LoaderFolderPath();
    m_installer.Log("Creating loader folder " + folder + "\n");
    // Only the first call records whether the folder existed before this run; a negative value
    // means nothing has been recorded yet, and later calls leave the record alone.
    const bool firstAttempt = m_installer.GetLoaderFolderExisted() < 0;

    if (!m_installer.IsRemote()) {
        std::string path = ToAnsi(m_installer.GetLocalFolder());
        if (!path.empty() && path.back() != '/')
            path += "/";
        path += ToAnsi(folder);
        // mkdir is tried first. Only when it fails with EEXIST and stat shows a directory is the
        // folder taken as already there, so a plain file of that name counts as a failure.
        if (mkdir(path.c_str(), 0755) == 0) {
            if (firstAttempt)
                m_installer.SetLoaderFolderExisted(0);
            // Only a folder this run made goes on the created list; a folder that already existed
            // is never added.
            m_installer.AddCreatedFolder(folder, false);
            return true;
        }
        struct stat info;
        if (errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (firstAttempt)
                m_installer.SetLoaderFolderExisted(1);
            return true;
        }
        m_installer.Log("Failed to create " + folder + "\n");
        return false;
    }

    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    // Any non-zero answer from DirectoryExists is taken as absent, and the folder is then made.
    if (session.DirectoryExists(folderUrl, folder, true) != 0) {
        if (session.MakeDirectory(folderUrl, folder, true) != 0) {
            m_installer.Log("Failed to create " + folder + "\n");
            return false;
        }
        if (firstAttempt)
            m_installer.SetLoaderFolderExisted(0);
        m_installer.AddCreatedFolder(folder, false);
    } else {
        if (firstAttempt)
            m_installer.SetLoaderFolderExisted(1);
        m_installer.Log("Directory already exists : " + folder + "\n");
    }
    // The folder is opened to PHP only while a server-side step writes into
    // it (CPhpWritableFolder), never left open for the rest of the run.
    return true;
}

bool CLoaderProvisioning::FindDownloadSite(std::string& host)
{
    // Loops until a site answers, the user gives answer 2, or the task should not continue.
    for (;;) {
        // The site list is read again on each round, so a retry uses whatever list is current.
        const CMakerSites sites = GetMakerSites();
        const std::string primary = sites.downloadHost + kSitePath;
        const std::string fallback = sites.downloadHostFallback + kSitePath;
        // The fallback host is tried only after the primary host fails.
        if (TestDownloadSite(primary)) {
            host = primary;
            return true;
        }
        if (TestDownloadSite(fallback)) {
            host = fallback;
            return true;
        }
        const wxString message =
            Tr("An Quarvel Loader is required to complete installation.") + "\n" +
            Tr("A temporary problem has prevented a connection to the Quarvel download site.") + "\n\n" +
            Tr("Please check your internet connection and try again later.") + "\n";
        m_installer.Log(message);
        m_context.ReportError(5, message, false, true, -1);
        // Any other answer while the task may continue tries both sites again.
        if (m_context.WaitForAnswer() == 2 || !m_context.ShouldContinue())
            return false;
    }
}

bool CLoaderProvisioning::TestDownloadSite(const std::string& host)
{
    StepStart(128);
    const wxString url = LoaderControllerUrl(FromAnsi(host), "test");
    m_installer.Log("Testing loader controller script at URL: " + url + "\n");
    CCurlManager session;
    wxString reply;
    // Any failed request, or a first line that is not exactly "OK", makes the site unusable.
    if (session.HttpRequest(url, reply, true) != 0)
        return false;
    return FirstLine(reply) == "OK";
}

bool CLoaderProvisioning::TransferLoaders(const std::string& host)
{
    const CServerCapabilities& caps = m_installer.GetServerCapabilities();
    // Server to server needs a server that can write and open URLs, no transfer failure recorded
    // earlier, and a package that does not ask for relaying; otherwise the bytes pass through this
    // machine.
    const bool serverToServer = caps.canWrite && caps.urlOpen &&
                                !m_installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED) &&
                                !m_installer.GetDescriptor().RelayLoaders();
    m_installer.Log("Attempting to transfer Loaders from domain " + FromAnsi(host) +
                    (serverToServer ? " [server --> server]\n" : " [server --> client --> server]\n"));
    m_installer.SetLoaderProgressTexts(FromAnsi(host), "Loader Package");
    StepStart(15);

    wxString error;
    // Local installs return here, so they never reach FinishTransfer: no permission change and no
    // wizard page.
    if (!m_installer.IsRemote())
        return TransferLocal(host, error);
    if (!TransferRemote(host, serverToServer, error))
        return false;
    // The user stopped the transfer: no report.
    if (!error.empty())
        return false;
    FinishTransfer(host);
    return true;
}

bool CLoaderProvisioning::TransferLocal(const std::string& host, wxString& error)
{
    const int attempt = 0;
    wxString systemData;
    RequestSystemData(systemData);
    m_installer.Log("System Data: \n" + systemData + "\n");
    // Success with an empty error completes the transfer. Success with error set is a stop by the
    // user and ends false without a report.
    if (InstallLoadersLocally(host, attempt, error, systemData))
        return error.empty();

    m_installer.Log("Loader Transfer Error : " + error + "\n");
    // An error containing "MINOR_ERROR" only produces a warning. The loader folder is removed and
    // the installation goes on as a success.
    if (error.Contains("MINOR_ERROR")) {
        m_context.GetPrompt().Tell(Tr("Minor Loader Transfer Error"), error, CUserPrompt::ICON_WARNING);
        std::string folder = ToAnsi(m_installer.GetLocalFolder());
        if (!folder.empty() && folder.back() != '/')
            folder += "/";
        // rmdir removes the folder only if it is empty.
        rmdir((folder + ToAnsi(LoaderFolderPath())).c_str());
        return true;
    }
    m_context.ReportError(5, error, true, false, -1);
    return false;
}

bool CLoaderProvisioning::TransferRemote(const std::string& host, bool serverToServer, wxString& error)
{
    const int attempt = 0;
    bool ok;
    if (serverToServer) {
        wxString report;
        ok = TransferServerToServer(host, attempt, report, error);
    } else {
        wxString systemData;
        RequestSystemData(systemData);
        m_installer.Log("System Data: \n" + systemData + "\n");
        ok = RelayLoaders(host, attempt, error, systemData);
    }
    if (ok)
        return true;
    // "DONE": already shown; "SKIP" reaches the page, which tries the other
    // method at once.
    if (error != "DONE") {
        // Every other failure is logged and reported through the task context.
        m_installer.Log("Loader Transfer Error : " + error + "\n");
        m_context.ReportError(5, error, true, false, -1);
    }
    return false;
}

void CLoaderProvisioning::FinishTransfer(const std::string& host)
{
    m_installer.Log("Loader transfer successful from domain " + FromAnsi(host) + "\n");
    {
        CCurlManager session(true);
        // The session lives only for the permission change.
        SetLoaderFolderPermissions(session);
    }
    m_installer.Log("Loaders Uploaded. Final steps may need to be taken from the wizard.\n");
    OpenLoaderWizard(Tr(
        "Loader downloaded to the folder quarvel inside your installation directory.\n\nPlease complete the "
        "following steps to install the new Quarvel Loader.\n\n1. Replace your old Loader file with the new "
        "one found inside the quarvel folder.\n2. Restart your web server software.\n3. Verify the install "
        "has worked by going to the quarvel/loader-wizard.php page on your server to be informed of any "
        "issues or further steps required."));
}

void CLoaderProvisioning::SetLoaderFolderPermissions(CCurlManager& session)
{
    // Local installs and servers that cannot set permissions skip this. A failed change is only
    // logged and does not fail the transfer.
    if (!m_installer.IsRemote() || !m_installer.GetServerCapabilities().permissionsCanBeSet)
        return;
    if (session.ChangePermissions(CCurlManager::GetFolderUrl(true), LoaderFolderPath(), "755", true) == 0)
        m_installer.Log("Set 755 permissions on Loader directory.\n");
    else
        m_installer.Log("Failed setting 755 permissions on Loader directory:" + session.GetLastErrorText() +
                        "\n");
}

// The Loader Wizard page that the archive brings tells the user what is left
// to do; it is opened in the browser unless a loader was there already, in
// which case the user only needs to swap the file.
void CLoaderProvisioning::OpenLoaderWizard(const wxString& updateNotice)
{
    const CAccountRecord& account = GetAccountRecord();
    // Without a web address no URL can be built, so neither the wizard nor the update notice is
    // shown.
    if (account.webAddress.empty())
        return;
    wxString url = account.webAddress;
    if (!url.EndsWith("/"))
        url += "/";
    // The package folder name is URL-escaped and closed with "/", so the result is the web
    // address, the escaped package folder, then the wizard page below the loader folder.
    if (!account.packageFolderName.empty()) {
        url += EscapeUrlPath(account.packageFolderName);
        if (!url.EndsWith("/"))
            url += "/";
    }
    url += "quarvel/loader-wizard.php";

    CCurlManager session;
    wxString reply;
    // The request's result code is not used; only the reply text decides, through
    // IsScriptMissingReply.
    session.HttpRequest(url, reply, true);
    if (IsScriptMissingReply(reply))
        return;
    // A server that already had a 2.4-or-newer loader gets only the update notice, and no browser
    // window is opened.
    if (m_installer.GetServerCapabilities().loadersPresent &&
        IsVersionAtLeast24(m_installer.GetServerCapabilities())) {
        m_context.GetPrompt().Tell(Tr("Loader Downloaded"), updateNotice, CUserPrompt::ICON_INFORMATION);
        return;
    }
    ShowLoaderWizardMessage();
    ShellOpen(url, SHELL_OPEN);
}

void CLoaderProvisioning::ShowLoaderWizardMessage()
{
    const wxString text =
        Tr("Application files have now been uploaded and installed.\n\n") +
        wxString::Format(
            Tr("A further component called the Quarvel Loader is needed by %s, and a manual step is "
               "required for installation.\n\nA tool called the Loader Wizard can help complete "
               "installation, and will be opened in a browser window.\n\n"),
            FromAnsi(m_installer.GetDescriptor().GetProductName())) +
        Tr("Click OK to view the Loader Wizard page in your web browser.\n");
    // This message comes before the browser opens, so the user knows why a window appears.
    m_context.GetPrompt().Tell(Tr("Loader Install Complete"), text, CUserPrompt::ICON_INFORMATION);
}

// The server describes itself through loader-test.php, which the
// configuration script left in the work folder during the capability test.
bool CLoaderProvisioning::RequestSystemData(wxString& data)
{
    // Cleared first, so data stays empty on any failure. A transport error and a status other than
    // 200 both count as failures.
    data.clear();
    CCurlManager session;
    wxString reply;
    if (SendHelperRequest(m_installer, session, EnvInfoUrl(CTarget(m_installer)), reply) != 0 ||
        session.GetLastResponse() != 200)
        return false;
    data = reply;
    return true;
}

void CLoaderProvisioning::StepStart(int step)
{
    m_installer.OnStepStart(step);
}

wxString CLoaderProvisioning::LoaderFolderPath() const
{
    const wxString packageFolder = m_installer.GetPackageFolderName();
    // With package "app" the folder is "app/" followed by kLoaderFolder; with an empty package
    // name it is kLoaderFolder alone.
    return packageFolder.empty() ? wxString(kLoaderFolder) : packageFolder + "/" + kLoaderFolder;
}

CTarget CLoaderProvisioning::ShownTarget() const
{
    // Addresses shown or logged never carry the web server's password.
    CTarget target(m_installer);
    target.SetWebUserName(wxString());
    target.SetWebPassword(wxString());
    return target;
}
