/*
 * Turns the account fields typed on a page into the installer's record, validates that record, and
 * runs the remote account test through the task starter, with the front end showing status,
 * questions and results. On Next, settings that differ from the saved target first clear every
 * step and three verifications, then start the removal of what the earlier test left. OnUndoResult
 * then starts the test. The worker's reports arrive through the On* handlers, and m_local makes
 * most of them return early. A one-shot timer re-arms while the account checks run, then bounds
 * the web address search. Failures become advice text, and a "CAPS:CLASH" report becomes the
 * overwrite question.
 */
#include "engine/flows/AccountTestFlow.h"

#include "core/Installer.h"
#include "engine/workers/TaskStarter.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "state/Target.h"
#include "transfer/TransferErrorText.h"

#include <wx/intl.h>

namespace
{

// The first wait for the whole test, and each further wait while the
// account checks are still running; after them the web address search gets
// one more period at least.
const int kFirstWaitMs = 7000;
const int kFurtherWaitMs = 5000;
// Used by StoreAccount when the port field is empty, not a number or out of range.
const int kFtpDefaultPort = 21;
const int kSftpDefaultPort = 22;
// CURLE_PEER_FAILED_VERIFICATION.
const int kPeerNotVerified = 60;
// CURLE_USE_SSL_FAILED: also an FTP server refused for want of TLS by a
// rule the worker's text names (it offered TLS before, its plain login was
// not allowed).
const int kTlsRefused = 64;

// Prefixes the translated "Please wait" to a phase name; StatusText and the status lines set in
// Next, StartAccountTestOnce and OnClash all share this form.
wxString PleaseWait(const wxString& what)
{
    return _("Please wait") + ": " + what;
}

wxString CheckSettingsAdvice()
{
    return _("Please check settings then click Next to try again.");
}

} // namespace

// The references are kept as members, so the installer, starter and front end must outlive the
// flow; the sinks go to each task started, and the listener is re-attached on every Reset.
CAccountTestFlow::CAccountTestFlow(CInstaller& installer, CTaskStarter& starter,
                                   CAccountTestFrontEnd& frontEnd, CHTTPDetectionCallback* detectionSink,
                                   CInstallerSimpleCallback* undoSink, CInstallerListener* listener)
    : m_installer(installer), m_starter(starter), m_frontEnd(frontEnd), m_detectionSink(detectionSink),
      m_undoSink(undoSink), m_listener(listener)
{
}

// Every field is trimmed on both ends; the folder is trimmed before its separators are changed, so
// "  web\site " becomes "web/site/", while an empty folder stays empty and gets no "/".
void CAccountTestFlow::StoreAccount(const CAccountFields& fields, CAccountRecord& account)
{
    account.protocol = fields.sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
    account.password = fields.password;
    account.password.Trim(true).Trim(false);
    account.host = fields.host;
    account.host.Trim(true).Trim(false);
    wxString folder = fields.folder;
    folder.Trim(true).Trim(false);
    account.userName = fields.userName;
    account.userName.Trim(true).Trim(false);
    wxString portText = fields.port;
    portText.Trim(true).Trim(false);
    long port = 0;
    // A failed parse or a value outside 1..65535 falls to 0, so "abc", "0" and "70000" all become
    // 22 for SFTP or 21 for FTP just below; " 2222 " gives 2222.
    if (!portText.ToLong(&port, 10) || port <= 0 || port > 65535)
        port = 0;
    if (port == 0)
        port = fields.sftp ? kSftpDefaultPort : kFtpDefaultPort;
    account.port = static_cast<int>(port);
    // Backslashes are replaced before the final "/" is added, so "dir\" ends as "dir/" and not
    // "dir\/".
    folder.Replace("\\", "/");
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    account.remoteFolder = folder;
}

// The checks run in order (user name, host, folder) and the first that fails decides the warning;
// the password is not checked. The folder counts as absolute when it starts with "/" or "\" or has
// ':' second, as in "C:x".
wxString CAccountTestFlow::ValidateAccount(const CAccountRecord& account)
{
    if (account.userName.empty())
        return _("Please enter a username and password,\nthen try again.");
    if (account.host.empty()) {
        if (account.protocol == PROTOCOL_SFTP)
            return _("Please enter the address of an SFTP server,\nthen try again.");
        return _("Please enter the address of an FTP server,\nthen try again.");
    }
    const wxString& folder = account.remoteFolder;
    if (folder.StartsWith("/") || folder.StartsWith("\\") || (folder.length() > 1 && folder[1] == ':')) {
        if (account.protocol == PROTOCOL_SFTP)
            return _(
                "You have entered an absolute path for the install folder,\nbut an absolute path can not "
                "be used.\n\nPlease enter the path of the install folder relative to\nthe sftp account's "
                "home folder, then click Next to continue.");
        return _("You have entered an absolute path for the install folder,\nbut an absolute path can not be "
                 "used.\n\nPlease enter the path of the install folder relative to\nthe ftp account's home "
                 "folder, then click Next to continue.");
    }
    return wxString();
}

// Codes outside this list give an empty string, which OnDetectionStatus passes on as an empty
// status line.
wxString CAccountTestFlow::StatusText(int code)
{
    switch (code) {
    case 80:
        return PleaseWait(_("Checking network settings"));
    case 81:
        return PleaseWait(_("Creating work folder"));
    case 82:
        return PleaseWait(_("Uploading utility file 1/2"));
    case 83:
        return PleaseWait(_("Uploading utility file 2/2"));
    case 85:
        return PleaseWait(_("Checking ability to create folders"));
    case 86:
        return PleaseWait(_("Checking ability to upload files"));
    case 87:
        return PleaseWait(_("Checking ability to delete files"));
    case 88:
        return PleaseWait(_("Checking ability to remove folders"));
    case 89:
        return PleaseWait(_("Checking ability to overwrite files"));
    case 96:
        return PleaseWait(_("Checking for previous installation"));
    default:
        return wxString();
    }
}

// Three paths. "CAPS:CLASH" comes back unchanged so OnDetectionError can recognise it. A message
// without "CAPS:" is explained by the transfer code. A "CAPS:" message is explained by the first
// capability the installer found not working.
wxString CAccountTestFlow::BuildTestErrorText(int transferCode, const wxString& message) const
{
    if (message == "CAPS:CLASH")
        return message;
    const bool sftp = GetAccountRecord().protocol == PROTOCOL_SFTP;
    if (!message.Contains("CAPS:")) {
        // Result 0 has no explanation ("No error"); the message says more.
        // The worker sends the plain text of its result, or more when it
        // knows more (a refused host key names the key).
        // A refused server identity (a changed or untrusted SSH host key, a
        // certificate) is named by the worker's text; libcurl's own ("SSL
        // peer certificate or SSH remote key was not OK") says less.
        if ((transferCode == kPeerNotVerified || transferCode == kTlsRefused) && !message.empty())
            return message;
        // Code 0 or below gets no known text. With known text K and message M, the result is K
        // alone when M is empty or equal to K, else "K\n\nM"; with no known text, M is returned as
        // is.
        const wxString known = transferCode > 0 ? TransferErrorText(transferCode) : wxString();
        if (known.empty())
            return message;
        if (message.empty() || message == known)
            return known;
        return known + "\n\n" + message;
    }

    // The server's reply is what follows the five characters of "CAPS:"; a message of five
    // characters or fewer leaves the reply empty.
    const wxString reply = message.length() > 5 ? message.substr(5) : wxString();
    const wxString tail =
        "\n\n" + (sftp ? _("Last response from SFTP server:\n") : _("Last response from FTP server:\n")) +
        reply;
    const wxString checkPermissions = sftp ? _("Please check permissions on the target SFTP server.")
                                           : _("Please check permissions on the target FTP server.");
    // Checked in the order the test exercises them (folder creation, upload, file removal, folder
    // removal), so only the earliest failing capability is reported.
    const CServerCapabilities& found = m_installer.GetServerCapabilities();
    wxString text;
    if (!found.folderCreationWorks) {
        text = sftp ? _("Unable to create a folder on the SFTP server.\n") +
                          _("Please check the SFTP user has write permissions in the target folder.")
                    : _("Unable to create a folder on the FTP server.\n") +
                          _("Please check the FTP user has write permissions in the target folder.");
        // A reply containing "Code: 0" is left out of the folder-creation advice.
        if (!tail.Contains("Code: 0"))
            text += tail;
    } else if (!found.uploadWorks) {
        // For transfer code 7 the advice points at the connection and a firewall rather than at
        // permissions, and it carries no server reply.
        if (transferCode == 7) {
            text =
                _("The connection failed while trying to transfer a file,\nalthough creation of a temporary "
                  "folder was possible.\n\n") +
                _("Please check connection settings.\n\n") +
                (sftp ? _("It is possible a firewall is preventing the SFTP connection.")
                      : _("It is possible a firewall is preventing the FTP connection."));
        } else {
            text =
                (sftp ? _("the installer was unable to upload a file to the SFTP server,\nalthough creation "
                          "of a temporary folder was possible.\n")
                      : _("the installer was unable to upload a file to the FTP server,\nalthough creation "
                          "of a temporary folder was possible.\n")) +
                checkPermissions + tail;
        }
    } else if (!found.fileRemovalWorks) {
        text = (sftp ? _("Unable to delete a temporary file on the SFTP server,\nalthough creation of a "
                         "temporary folder\nand uploading of a test file was possible.\n")
                     : _("Unable to delete a temporary file on the FTP server,\nalthough creation of a "
                         "temporary folder\nand uploading of a test file was possible.\n")) +
               checkPermissions + tail;
    } else if (!found.folderRemovalWorks) {
        text = (sftp ? _("Unable to delete a temporary folder on the SFTP server.\n")
                     : _("Unable to delete a temporary folder on the FTP server.\n")) +
               checkPermissions + tail;
    } else {
        // All four capabilities worked, so nothing more specific is known and the message is
        // returned as received.
        return message;
    }
    return text;
}

// Snapshots the current target, so a following Next with the same settings starts the test without
// the removal step; m_retest, m_renewWorkFolder and m_local are left as they are.
void CAccountTestFlow::Reset()
{
    m_starter.AttachListener(m_listener);
    m_savedTarget = CTarget(m_installer);
    m_frontEnd.SetBusy(false);
    m_accepted = false;
    m_testStarted = false;
    m_timedOut = false;
    m_resultArrived = false;
    m_detectionValue = 0;
    m_frontEnd.ShowStatus(wxString());
}

// Only six target values are compared: port, package folder name, password, host, user name and
// remote folder.
bool CAccountTestFlow::Next()
{
    m_local = false;
    const CAccountRecord& account = GetAccountRecord();
    wxString invalid = ValidateAccount(account);
    if (!invalid.empty()) {
        m_frontEnd.ShowWarning(invalid);
        m_frontEnd.OnAccountRejected(invalid);
        return false;
    }

    const CTarget current(m_installer);
    const bool unchanged = current.GetPort() == m_savedTarget.GetPort() &&
                           current.GetPackageFolderName() == m_savedTarget.GetPackageFolderName() &&
                           current.GetPassword() == m_savedTarget.GetPassword() &&
                           current.GetHost() == m_savedTarget.GetHost() &&
                           current.GetUserName() == m_savedTarget.GetUserName() &&
                           current.GetRemoteFolder() == m_savedTarget.GetRemoteFolder();
    // Unchanged settings with no retest requested go straight to the test; its return decides
    // whether the page may be left.
    if (!m_retest && unchanged)
        return StartAccountTestOnce();

    // What the previous settings left on their server goes first; the test
    // starts when that removal has ended.
    m_retest = false;
    // The snapshot is taken before the removal, so pressing Next again with these settings skips
    // the removal.
    m_savedTarget = current;
    for (int step = 0; step < STEP_COUNT; ++step)
        m_installer.SetStep(step, false);
    m_installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, false);
    m_installer.SetVerified(VERIFIED_REMOTE_ACCOUNT, false);
    m_installer.SetVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES, false);
    m_testStarted = false;
    m_renewWorkFolder = true;
    m_timedOut = false;
    m_frontEnd.ShowStatus(PleaseWait(_("Removing temporary installation files")));
    m_frontEnd.SetBusy(true);
    m_starter.StartDeleteCreatedFiles(m_undoSink);
    // False keeps the page; OnUndoResult continues once the removal task reports.
    return false;
}

// Returns true, so the page may be left, when a test was already started, the search timed out, or
// the remote account is already verified; otherwise it starts the test under the first wait and
// returns false.
bool CAccountTestFlow::StartAccountTestOnce()
{
    if (m_testStarted || m_timedOut || m_installer.IsVerified(VERIFIED_REMOTE_ACCOUNT))
        return true;
    m_testStarted = true;
    m_frontEnd.ShowStatus(PleaseWait(_("Checking network settings")));
    m_frontEnd.SetBusy(true);
    m_frontEnd.StartTimer(kFirstWaitMs);
    m_starter.StartAccountTest(m_detectionSink);
    return false;
}

// The outcome passed in is not consulted; the test follows the removal either way.
void CAccountTestFlow::OnUndoResult(bool ok)
{
    if (m_local)
        return;
    // The removal reached the old work folder under its own name and key;
    // the test places a new one.
    if (m_renewWorkFolder) {
        m_renewWorkFolder = false;
        // Renewed once per removal; the flag set in Next is cleared first so a repeated report
        // does not renew it again.
        m_installer.NewWorkFolderName();
    }
    // True here means nothing was started, so the page is released at once instead of waiting for
    // reports.
    if (StartAccountTestOnce()) {
        m_frontEnd.SetBusy(false);
        m_frontEnd.OnAccountAccepted();
    }
}

void CAccountTestFlow::OnDetectionStatus(int code)
{
    if (m_local)
        return;
    m_frontEnd.ShowStatus(StatusText(code));
}

// From here OnTimer stops re-arming and treats its next tick as the end of the web address search,
// and StartAccountTestOnce no longer starts a test.
void CAccountTestFlow::OnDetectionDone()
{
    m_installer.SetVerified(VERIFIED_REMOTE_ACCOUNT, true);
}

// For a remote test, value 0 is logged as a failed detection but still releases the page; only a
// non-zero value marks a result as arrived. DetectionValue keeps the value, e.g. 1 when the web
// address was found.
void CAccountTestFlow::OnDetectionResult(int value)
{
    if (m_local) {
        if (!m_accepted)
            return;
        m_frontEnd.SetBusy(false);
        m_frontEnd.OnAccountAccepted();
        return;
    }
    // OnTimer has already released the page, so a late report changes nothing.
    if (m_timedOut)
        return;
    m_detectionValue = value;
    m_resultArrived = value != 0;
    m_installer.Log(value != 0 ? "HTTP settings detection callback - success.\n"
                               : "HTTP settings detection callback - failed.\n");
    m_frontEnd.StopTimer();
    m_frontEnd.SetBusy(false);
    m_frontEnd.OnAccountAccepted();
}

// responseCode is not used; the transfer code and the message decide the text.
void CAccountTestFlow::OnDetectionError(int responseCode, int transferCode, const std::string& message)
{
    if (m_local) {
        const wxString text = FromAnsi(message) + "\n\n" + CheckSettingsAdvice();
        m_frontEnd.ShowWarning(text);
        Reset();
        m_frontEnd.OnAccountRejected(text);
        return;
    }
    if (m_timedOut)
        return;
    // Set before the timer stops so that a tick already queued leaves the page alone.
    m_resultArrived = true;
    m_frontEnd.StopTimer();
    const wxString text = BuildTestErrorText(transferCode, FromAnsi(message));
    if (text == "CAPS:CLASH") {
        OnClash();
        return;
    }
    TestFailed(_("Connection problem") + "\n\n" + text + "\n\n" + CheckSettingsAdvice());
}

// Other products found at the target key are joined with ", ", e.g. "A, B". An empty package
// folder name gets the upload-folder wording; otherwise the folder is named, with server wording
// when the installation is remote.
wxString CAccountTestFlow::OverwriteQuestion() const
{
    // Installing over a folder puts the package's files in place of those of
    // the same name and leaves every other file where it is: files that are
    // not this installation's are never deleted. The question says exactly
    // that, and names another product when this user's saved installations
    // show one there.
    wxString other;
    const CInstallConfig saved(m_installer, m_installer.GetDescriptor());
    for (const wxString& product : saved.OtherProductsAt(CTarget(m_installer).GetKey()))
        other += (other.empty() ? "" : ", ") + product;
    const wxString holds =
        other.empty() ? wxString()
                      : wxString::Format(_("It holds an installation of %s, another product.\n"), other);
    const wxString folder = m_installer.GetPackageFolderName();
    if (folder.empty()) {
        return _("The upload folder is not empty.\n\n") + holds +
               _("Files of the same name are replaced by this installation's; other files stay as they "
                 "are.\n") +
               _("Continue?");
    }
    const wxString exists = m_installer.IsRemote() ? _("The folder '%s' already exists on the server.\n")
                                                   : _("The folder '%s' already exists.\n");
    return _("Replace existing target?") + "\n\n" + wxString::Format(exists, folder) + holds +
           _("Files of the same name are replaced by this installation's; other files stay as they are.\n") +
           _("Install over it?");
}

// Busy is cleared before asking, since the question blocks the thread. On Yes the overwrite is
// marked accepted and the test restarts under the further wait, with m_resultArrived cleared so
// the timer can end the search again. On No the page resets and the question is given as the
// reason.
void CAccountTestFlow::OnClash()
{
    m_frontEnd.SetBusy(false);
    const wxString question = OverwriteQuestion();
    m_testStarted = false;
    if (m_frontEnd.AskOverwrite(question)) {
        m_installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, true);
        m_frontEnd.SetBusy(true);
        m_frontEnd.StartTimer(kFurtherWaitMs);
        m_starter.StartAccountTest(m_detectionSink);
        m_resultArrived = false;
        return;
    }
    Reset();
    m_frontEnd.OnAccountRejected(question);
}

// The warning is shown before Reset re-enables the page, so the user reads it first.
void CAccountTestFlow::TestFailed(const wxString& text)
{
    m_frontEnd.ShowWarning(text);
    Reset();
    m_testStarted = false;
    m_frontEnd.OnAccountRejected(text);
}

// While the account checks run, each tick re-arms for 5000 ms with no limit; the first tick after
// OnDetectionDone ends the wait. For example, with checks ending at 9 s, the 7 s tick re-arms and
// the 12 s tick times out.
void CAccountTestFlow::OnTimer()
{
    if (m_local)
        return;
    if (!m_installer.IsVerified(VERIFIED_REMOTE_ACCOUNT)) {
        // The account checks are still running: no time limit for them.
        m_frontEnd.StartTimer(kFurtherWaitMs);
        return;
    }
    m_frontEnd.StopTimer();
    m_timedOut = true;
    // A result already arrived and its handler released the page; m_timedOut still blocks any
    // later report.
    if (m_resultArrived)
        return;
    m_installer.Log("HTTP settings detection timed out.\n");
    // The worker is stopped and the page accepted without a web address, so DetectionValue stays
    // as Reset left it unless a result came.
    m_starter.StopWorker();
    m_frontEnd.SetBusy(false);
    m_frontEnd.OnAccountAccepted();
}
