// The remote-account test: the order of its checks, the status codes the page
// shows for them (80-89) and the fallback between passive and active FTP.
#include "engine/account/AccountTest.h"

#include "core/Installer.h"
#include "engine/workers/DetectionCallbacks.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TransferErrorText.h"

namespace
{

// The values go to the page as they stand, but a remote run sends them out of numeric order: 80,
// 85, 86, 89, 87, 88, then 81, 82, 83, 84.
enum EAccountStatus {
    STATUS_ACCOUNT_CHECKS = 80,
    STATUS_WORK_FOLDER = 81,
    STATUS_KEY_FILE = 82,
    STATUS_PING_SCRIPT = 83,
    STATUS_WEB_ADDRESS = 84,
    STATUS_CREATE_FOLDERS = 85,
    STATUS_UPLOAD_FILE = 86,
    STATUS_DELETE_FILE = 87,
    STATUS_REMOVE_FOLDER = 88,
    STATUS_OVERWRITE_FILE = 89,
};

} // namespace

// The test lives on the stack for one run, and every result leaves through the callback.
void TestRemoteAccount(CTaskContext& context, CHTTPDetectionCallback& callback)
{
    CAccountTest test(context, callback);
    test.TestAccount();
}

// m_remote keeps the answer IsRemote gave at construction, and each later branch reads only this
// copy.
CAccountTest::CAccountTest(CTaskContext& context, CHTTPDetectionCallback& callback)
    : m_context(context), m_callback(callback), m_installer(context.GetInstaller()),
      m_remote(context.GetInstaller().IsRemote())
{
}

void CAccountTest::TestAccount()
{
    // One session serves every step, so a connect timeout set during the checks still applies to
    // the work-folder and script steps. The FTP mode is set through a static call and also
    // persists.
    CCurlManager session(true);
    wxString message;

    if (m_remote) {
        m_callback.OnDetectionStatus(STATUS_ACCOUNT_CHECKS);
        bool connected = false;
        bool stopped = false;
        // If the person stopped the test, nothing is reported. Otherwise the text comes from the
        // transfer error, unless the server had been reached and the checks gave a message:
        // "CLASH" is then sent as "CAPS:CLASH".
        if (!RunAccountChecks(session, message, connected, stopped)) {
            wxString text = TransferErrorText(session.GetLastResult());
            // The plain text of a refused host key says nothing of the key.
            if (text.empty() || session.HostKeyRefused())
                text = session.GetLastErrorText();
            if (connected && !message.empty())
                text = "CAPS:" + message;
            if (!stopped)
                m_callback.OnDetectionError(session.GetLastResponse(), session.GetLastResult(), ToAnsi(text));
            return;
        }
    }

    // A local run starts here. Here, as in the checks, the journal is begun before the first
    // folder is made.
    m_callback.OnDetectionStatus(STATUS_WORK_FOLDER);
    m_installer.GetTransactionManager().ChangesBegin();
    wxString logText;
    if (!CreateWorkFolders(session, logText, message)) {
        m_installer.Log(logText + "\n");
        m_installer.Log(message + "\n");
        ReportError(session, message);
        return;
    }

    // Only a remote account gets the mode-test folder.
    if (m_remote)
        CreateModeTestFolder(session);

    // This runs after the current work folder exists, and the removal skips that folder by name.
    RemoveStaleWorkFolders(session);

    m_callback.OnDetectionStatus(STATUS_KEY_FILE);
    // Each failure from here on logs and reports its message, then ends the test without
    // OnDetectionDone or OnDetectionResult.
    if (!PlaceHelperKey(session, message)) {
        m_installer.Log(message + "\n");
        ReportError(session, message);
        return;
    }

    m_callback.OnDetectionStatus(STATUS_PING_SCRIPT);
    if (!UploadPingScript(session, message, true)) {
        m_installer.Log(message + "\n");
        ReportError(session, message);
        return;
    }

    // A local run has no web address to search, so it gets result 0 at once. A remote run gets 1
    // or 0 from FindWebAddress.
    m_callback.OnDetectionDone();

    if (!m_remote) {
        m_callback.OnDetectionResult(0);
        return;
    }
    m_callback.OnDetectionStatus(STATUS_WEB_ADDRESS);
    // If the person stopped here, this function sends no result.
    if (!ShouldStop())
        FindWebAddress();
}

// Unlike a failed check, the message is sent as given, without the transfer error text or the
// "CAPS:" prefix.
void CAccountTest::ReportError(const CCurlManager& session, const wxString& message)
{
    m_callback.OnDetectionError(session.GetLastResponse(), session.GetLastResult(), ToAnsi(message));
}

// Returns true only when every check passed, and records each outcome in the server capabilities
// for later steps. A stop is noticed only between steps, where it sets stopped.
bool CAccountTest::RunAccountChecks(CCurlManager& session, wxString& message, bool& connected, bool& stopped)
{
    CServerCapabilities& caps = m_installer.GetServerCapabilities();
    connected = false;
    stopped = false;

    // Once overwriting was accepted, the root test and the clash check are skipped and the
    // connection is taken as made. A non-zero DirectoryExists result counts as a failed
    // connection.
    if (!m_installer.IsVerified(VERIFIED_OVERWRITE_ACCEPTED)) {
        if (session.DirectoryExists(CCurlManager::GetServerUrl(), "/", true) != 0) {
            message = session.RemoteErrorText();
            return false;
        }
        connected = true;
        // The flag is cleared first so that only a clash found in this run sets it.
        m_installer.SetTargetFolderNotEmpty(false);
        if (!TargetIsFree(session)) {
            message = "CLASH";
            m_installer.Log("Install target clash. Prompting whether to continue.\n");
            m_installer.SetTargetFolderNotEmpty(true);
            return false;
        }
    } else {
        connected = true;
    }

    if (ShouldStop()) {
        stopped = true;
        return false;
    }
    m_callback.OnDetectionStatus(STATUS_CREATE_FOLDERS);
    // From the first folder on, an interrupted run leaves something to
    // undo: the journal is there before it.
    m_installer.GetTransactionManager().ChangesBegin();
    wxString logText;
    // The work folders are tried only after the install folder was made, so message holds the
    // error of whichever step failed.
    if (!CreateInstallFolder(session, message) || !CreateWorkFolders(session, logText, message)) {
        caps.folderCreationWorks = false;
        if (!logText.empty())
            m_installer.Log(logText + "\n");
        m_installer.Log("FTP Test : mkdir FAILED. Curl Error: " + message + "\n");
        return false;
    }
    caps.folderCreationWorks = true;

    if (ShouldStop()) {
        stopped = true;
        return false;
    }
    m_callback.OnDetectionStatus(STATUS_UPLOAD_FILE);
    if (!UploadPingScriptInAnyMode(session, message)) {
        caps.uploadWorks = false;
        m_installer.Log("FTP Test : upload file FAILED. CURL error: " + message + "\n");
        return false;
    }
    caps.uploadWorks = true;

    if (ShouldStop()) {
        stopped = true;
        return false;
    }
    m_callback.OnDetectionStatus(STATUS_OVERWRITE_FILE);
    wxString overwriteMessage;
    // Storing the same file a second time tests overwriting. A refusal only clears the flag and
    // logs; the error goes into its own string so that message is kept.
    caps.uploadsMayOverwrite = UploadPingScript(session, overwriteMessage, false);
    if (!caps.uploadsMayOverwrite)
        m_installer.Log("FTP Test : overwrite FAILED\n");
    // This comes before the test file is deleted, while the work folder is still there to hold the
    // method test files.
    ChooseUploadMethod(session);

    if (ShouldStop()) {
        stopped = true;
        return false;
    }
    m_callback.OnDetectionStatus(STATUS_DELETE_FILE);
    // RemoveTestFile sets its own capability flag and message.
    if (!RemoveTestFile(session, message))
        return false;

    if (ShouldStop()) {
        stopped = true;
        return false;
    }
    m_callback.OnDetectionStatus(STATUS_REMOVE_FOLDER);
    if (!RemoveTmpFolder(session)) {
        caps.folderRemovalWorks = false;
        message = session.RemoteErrorText();
        m_installer.Log("FTP Test : remove dir FAILED\n");
        return false;
    }
    caps.folderRemovalWorks = true;
    return true;
}

// Firewalls and NAT routers often let only one of the two FTP modes through,
// and a slow server may need more time to open the data connection; the mode
// that works stays in force for the rest of the installation.
bool CAccountTest::UploadPingScriptInAnyMode(CCurlManager& session, wxString& message)
{
    // Four tries: passive then active with 15 seconds, then passive then active with 60. When all
    // four fail, active mode and 60 seconds stay set.
    session.SetConnectTimeout(15);
    CCurlManager::SetActiveMode(false);
    if (UploadPingScript(session, message, true))
        return true;

    m_installer.Log("Unable to connect. Firewall problem? Switching mode\n");
    CCurlManager::SetActiveMode(true);
    if (UploadPingScript(session, message, true))
        return true;

    m_installer.Log("Unable to connect. Increasing timeout, switching mode\n");
    session.SetConnectTimeout(60);
    CCurlManager::SetActiveMode(false);
    if (UploadPingScript(session, message, true))
        return true;

    m_installer.Log("Switching mode again, last try.\n");
    CCurlManager::SetActiveMode(true);
    if (UploadPingScript(session, message, true))
        return true;

    m_installer.Log("Unable to connect in either active or passive mode.\n");
    return false;
}

bool CAccountTest::RemoveTestFile(CCurlManager& session, wxString& message)
{
    CServerCapabilities& caps = m_installer.GetServerCapabilities();
    // The path is relative to the account folder's URL.
    const wxString path = WorkFolderPath() + "/" + m_installer.GetHelperScriptName();
    if (session.DeleteFile(AccountFolderUrl(), path, true) != 0) {
        caps.fileRemovalWorks = false;
        message = session.RemoteErrorText();
        m_installer.Log("FTP Test : remove file FAILED\n");
        return false;
    }
    caps.fileRemovalWorks = true;
    std::vector<CCreatedItem>& files = m_installer.GetCreatedFiles();
    // erase invalidates the iterator, so the loop stops at once; only the first matching entry is
    // dropped.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->path == path) {
            files.erase(it);
            break;
        }
    }
    // Only when a clash was found and the package relays its loaders.
    if (m_installer.IsTargetFolderNotEmpty() && m_installer.GetDescriptor().RelayLoaders())
        RemovePreviousHtaccess(session);
    return true;
}

// An earlier installation's loader may have left rules that keep the relayed
// loader files from working.
void CAccountTest::RemovePreviousHtaccess(CCurlManager& session)
{
    m_installer.Log("Removing previous .htaccess\n");
    // A package folder "shop" gives "shop/.htaccess", and no package folder gives ".htaccess". A
    // failed delete is only logged.
    wxString path = m_installer.GetPackageFolderName();
    // Without a package folder the file lies in the upload folder itself, not
    // in the server's root.
    if (!path.empty())
        path += "/";
    path += ".htaccess";
    if (session.DeleteFile(AccountFolderUrl(), path, true) != 0)
        m_installer.Log("Unable to remove .htaccess: " + session.RemoteErrorText() + "\n");
}

wxString CAccountTest::AccountFolderUrl() const
{
    return CCurlManager::GetFolderUrl(true);
}

wxString CAccountTest::WorkFolderPath() const
{
    return m_installer.GetWorkFolderPath(false);
}

wxString CAccountTest::TmpFolderPath() const
{
    // For example, a work folder path "w" gives "w/tmp".
    return WorkFolderPath() + "/tmp";
}

bool CAccountTest::ShouldStop()
{
    // A stop request takes effect only where a step checks this, never in the middle of a
    // transfer.
    return !m_context.ShouldContinue();
}
