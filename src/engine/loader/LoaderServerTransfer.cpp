// The server-to-server loader transfer: the configuration script downloads
// the archive from the download site itself, checks its digest and unpacks
// it into "quarvel". Its reply's last line decides; every failure that
// promises an alternative method marks the server-to-server path as failed,
// so that the next attempt relays the loaders.
#include "core/Installer.h"
#include "engine/loader/LoaderProvisioning.h"
#include "engine/loader/LoaderTransferCallback.h"
#include "engine/package/RemoteFolderMode.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/webserver/PhpWritableFolder.h"
#include "engine/workers/TaskContext.h"
#include "platform/Encoding.h"
#include "transfer/CurlManager.h"

#include <curl/curl.h>
#include <wx/intl.h>

namespace
{

wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// The script keeps its download in "tmp/<host>.tmp" of the work folder, with
// the host name in lower case and without port or path.
wxString DownloadFileName(const std::string& host)
{
    std::string name = host.substr(0, host.find('/'));
    name = name.substr(0, name.find(':'));
    for (char& c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return FromAnsi(name) + ".tmp";
}

// The work folder's "tmp", opened to PHP for as long as the transfer runs.
// PHP may run as another user than the account, so the folder gets mode
// 1777: anyone may create a file there, and the sticky bit keeps anyone
// from replacing or removing another's file. Servers such as vsftpd accept
// a sticky mode and silently drop the bit, which would leave the folder open
// to every user of the machine; so the bit is tried first on a mode that
// opens nothing ("1755") and read back from a listing, and only a server
// that kept it gets "1777". Elsewhere "tmp" stays closed: a PHP that runs as
// another user cannot write there, the transfer fails, and the next attempt
// relays the loaders. Back to "755" at the end, whatever way it ends.
class CTmpFolderForPhp
{
  public:
    explicit CTmpFolderForPhp(CInstaller& installer);
    ~CTmpFolderForPhp() { Close(); }
    CTmpFolderForPhp(const CTmpFolderForPhp&) = delete;
    CTmpFolderForPhp& operator=(const CTmpFolderForPhp&) = delete;

  private:
    bool SetMode(CCurlManager& session, const std::string& mode, int expected);
    void Close();

    CInstaller& m_installer;
    wxString m_workFolder;
    bool m_changed = false;
};

CTmpFolderForPhp::CTmpFolderForPhp(CInstaller& installer)
    : m_installer(installer), m_workFolder(installer.GetWorkFolderPath(false))
{
    if (!installer.IsRemote() || !installer.GetServerCapabilities().permissionsCanBeSet)
        return;
    CCurlManager session(true);
    if (!SetMode(session, "1755", 01755)) {
        if (m_changed)
            installer.Log("The server does not keep the sticky bit: " + m_workFolder +
                          "/tmp stays closed to other users\n");
        else
            installer.Log("Unable to set permissions on " + m_workFolder +
                          "/tmp: " + session.GetLastErrorText() + "\n");
        Close();
        return;
    }
    if (!SetMode(session, "1777", 01777)) {
        installer.Log("Unable to open " + m_workFolder + "/tmp to PHP\n");
        Close();
    }
}

// True when the server took the mode and a listing shows all of it.
bool CTmpFolderForPhp::SetMode(CCurlManager& session, const std::string& mode, int expected)
{
    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    if (session.ChangePermissions(folderUrl, m_workFolder + "/tmp", mode, true) != 0)
        return false;
    m_changed = true;
    return ListedMode(session, folderUrl, m_workFolder, "tmp") == expected;
}

void CTmpFolderForPhp::Close()
{
    if (!m_changed)
        return;
    m_changed = false;
    // A session of its own: the transfer may have outlasted the server's
    // patience with an idle connection.
    CCurlManager session;
    if (session.ChangePermissions(CCurlManager::GetFolderUrl(true), m_workFolder + "/tmp", "755") != 0)
        m_installer.Log("Unable to reset the permissions of " + m_workFolder + "/tmp\n");
}

void ForgetCreatedFile(CInstaller& installer, const wxString& path)
{
    std::vector<CCreatedItem>& files = installer.GetCreatedFiles();
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->path == path) {
            files.erase(it);
            return;
        }
    }
}

} // namespace

bool CLoaderProvisioning::TransferServerToServer(const std::string& host, int attempt, wxString& report,
                                                 wxString& error)
{
    StepStart(129);
    const wxString url = TransferLoaderUrl(CTarget(m_installer), FromAnsi(host), attempt);
    const wxString shownUrl = TransferLoaderUrl(ShownTarget(), FromAnsi(host), attempt);

    // PHP keeps its download in "tmp" and unpacks it into the loader folder;
    // both are open to it only while it does so.
    const CTmpFolderForPhp tmpFolder(m_installer);
    const CPhpWritableFolder loaderFolder(m_installer, LoaderFolderPath());
    CCurlManager session(true);
    UseHelperKey(session, m_installer);
    CLoaderTransferCallback progress(m_installer.GetListener(), m_context);
    progress.SetSession(&session);
    progress.SetItemName(m_installer.GetLoaderProgressItem());
    const wxString downloadFile = m_installer.GetWorkFolderPath(false) + "/tmp/" + DownloadFileName(host);
    m_installer.AddCreatedFile(downloadFile, true);

    for (;;) {
        // Progress rather than activity only, so that a stop request aborts
        // the request while the server is still downloading.
        const int result = session.HttpFetch(url, &progress, report, true, wxString(), false);
        report = session.GetBody();
        m_installer.Log(wxString::Format("SERVER TO SERVER TRANSFER REPORT, attempt %i::\n", attempt) +
                        report + "\n\n");

        const ETransferLoaderOutcome outcome = ClassifyTransferLoaderReply(report, session.GetLastResponse());
        if (outcome == TRANSFER_LOADER_ERROR) {
            m_context.ReportError(5, report, true, false, -1);
            error = "DONE";
            return false;
        }
        if (result == CURLE_ABORTED_BY_CALLBACK) {
            error = "CURLE_ABORTED_BY_CALLBACK";
            return true;
        }
        if (outcome == TRANSFER_LOADER_TAR_ERROR) {
            m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
            const wxString message =
                Tr("An unexpected error occurred during extraction of the Loaders\non the remote server.\n") +
                Tr("After closing this dialog an alternative method will be tried.\n");
            m_context.ReportError(5, message, true, false, -1);
            error = "DONE";
            return false;
        }

        wxString question;
        if (result != CURLE_OK) {
            m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
            question = Tr("An error occurred in calling the PHP setup script on the remote server:\n") +
                       shownUrl + "\n(" + session.GetLastErrorText() + ").\n" +
                       Tr("Clicking Cancel will use an alternative method.\n");
        } else if (outcome == TRANSFER_LOADER_NOT_AVAILABLE) {
            m_installer.Log("No Loader available for this platform.\n");
            error = wxString::Format(
                Tr("Unable to locate Loaders compatible with the \n%s server configuration.\n"),
                FromAnsi(m_installer.GetServerCapabilities().operatingSystem));
            return false;
        } else if (outcome == TRANSFER_LOADER_NO_URL_OPEN) {
            m_installer.Log("Probably failed to detect that fopen is disabled for URLs\n");
            m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
            error = "SKIP";
            return false;
        } else if (outcome == TRANSFER_LOADER_INSTALLER_FAIL) {
            error = Tr("A problem occurred during Loader installation.\n") +
                    Tr("An alternative Loader transfer method will be tried.\n");
            m_installer.Log("Server to server transfer error. PHP response:\n" + report + "\n");
            m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
            return false;
        } else if (outcome == TRANSFER_LOADER_SCRIPT_MISSING) {
            m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
            question = Tr("PHP setup script not found on the remote server.\n") + shownUrl + "\n" +
                       Tr("Clicking Cancel will use an alternative method.\n");
        } else {
            ForgetCreatedFile(m_installer, downloadFile);
            // The gauges stand full for a moment: the transfer is over.
            progress.OnActivity(true);
            return true;
        }

        m_context.ReportError(5, question, true, true, -1);
        if (m_context.WaitForAnswer() == 2 || !m_context.ShouldContinue()) {
            error = "SKIP";
            return false;
        }
    }
}
