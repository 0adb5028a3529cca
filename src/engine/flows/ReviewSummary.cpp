/*
 * Builds the plain-text summary the review page shows, from the installer and the global account
 * record. Each section is a caption ending in ":" with tab-indented values below it, and a blank
 * line separates sections. Remote installs list the SFTP or FTP account and whether permissions
 * can be set. Local installs list the destination folder. The web-server sections, with the server
 * software, PHP details and loader version that the capability test found, appear only when the
 * installer uses a web server.
 */
#include "engine/flows/ReviewSummary.h"

#include "core/Installer.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"

#include <wx/intl.h>

namespace
{

// The colon is added outside the translated text, so translations hold only the words and every
// caption ends the same way.
wxString Caption(const wxString& text)
{
    return text + ":";
}

} // namespace

wxString BuildReviewSummary(const CInstaller& installer)
{
    const CAccountRecord& account = GetAccountRecord();
    const CServerCapabilities& found = installer.GetServerCapabilities();
    // Any protocol other than SFTP is shown as FTP, both in the captions and in the default port
    // chosen below.
    const bool sftp = account.protocol == PROTOCOL_SFTP;
    wxString text;

    text += Caption(_("Installation type")) + "\n" + "\t" +
            (installer.IsRemote() ? _("Remote install") : _("Local install")) + "\n\n";
    if (installer.IsRemote()) {
        text += Caption(sftp ? _("SFTP settings") : _("FTP settings")) + "\n";
        // A stored 0 means the protocol's default; the user should see the
        // port the connection really uses, never ":0".
        const int port = account.port != 0 ? account.port : (sftp ? 22 : 21);
        // With port 0 the protocol default is shown, e.g. an SFTP account for host "h" reads
        // "h:22".
        text += "\t" + Caption(_("Host")) + "\t\t" + account.host + ":" + wxString::Format("%d", port) + "\n";
        text += "\t" + Caption(_("User")) + "\t\t" + account.userName + "\n";
        // The password never appears; only its length is shown, so "abc" becomes "***".
        text += "\t" + Caption(_("Password")) + "\t" + wxString('*', account.password.length()) + "\n";
        // No separator is added here: the remote folder and the package folder name are joined
        // exactly as stored.
        text += "\t" + Caption(_("Directory")) + "\t" + account.remoteFolder +
                installer.GetPackageFolderName() + "\n\n";
        text += Caption(sftp ? _("SFTP Server Attributes") : _("FTP Server Attributes")) + "\n" + "\t" +
                Caption(_("Set Permissions")) + "\t" + (found.permissionsCanBeSet ? _("yes") : _("no")) +
                "\n\n";
    } else {
        text += Caption(_("Destination Location")) + "\n" + "\t" + installer.GetLocalFolder() +
                installer.GetPackageFolderName() + "\n\n";
    }
    if (installer.UsesWebServer()) {
        text += Caption(_("HTTP Settings")) + "\n" + "\t" + Caption(_("Directory URL")) + "\t" +
                installer.GetWebAddress() + "\n\n";
        text += Caption(_("Web Server Attributes")) + "\n" + "\t" + Caption(_("Server Software")) + "\t" +
                FromAnsi(found.serverSoftware) + "\n\n";
        // The format string carries its own newline, so the three numbers print as e.g. "7.4.3"
        // ending the line, before the tab of the next row.
        text +=
            Caption(_("Server PHP Attributes")) + "\n" + "\t" + Caption(_("PHP Version")) + "\t" +
            wxString::Format("%i.%i.%i\n", found.phpVersion[0], found.phpVersion[1], found.phpVersion[2]) +
            "\t" + Caption(_("Ext Folder")) + "\t" + FromAnsi(found.extensionsFolder) + "\n\n";
        // With loaders present the version prints as major.minor, e.g. "2.4", with a newline from
        // the format; otherwise the translated "no".
        text += _("Quarvel Loader:") + "\n" + "\t" + Caption(_("Installed")) + "\t\t" +
                (found.loadersPresent
                     ? wxString::Format("%i.%i\n", found.loaderVersion[0], found.loaderVersion[1])
                     : _("no")) +
                "\n\n";
    }
    return text;
}
