// Tasks 8 and 9: the installed application's configuration files fetched
// for the configuration tool and written back, over FTP/SFTP or in the local
// installation folder. What was read or written last becomes the content
// slot of the descriptor's entry, which the tool compares with the packaged
// digests.
#include "core/Installer.h"
#include "engine/configuration/ConfigFileRecord.h"
#include "engine/package/PackagePermissions.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/Tasks.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"
#include "transfer/UrlEscaping.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/intl.h>

namespace
{

// Size of each read into FetchLocal's stack buffer; larger files take several reads.
const int kReadChunkBytes = 8192;

// The server refused the login: the tool asks for the password and retries.
// libcurl reports a refused login as 67 today; 10 is its old number.
bool IsLoginRefused(int result)
{
    return result == 67 || result == 10;
}

// Package folder + "/" + the entry's path, backslashes made "/". Empty for
// an entry without a path.
std::string ConfigLocation(const CInstaller& installer, const std::string& entry)
{
    // E.g. entry "conf\app.ini" with package folder "site" gives "site/conf/app.ini". With no
    // package folder the entry stands alone, relative to the account's folder or the local folder.
    if (entry.empty())
        return std::string();
    std::string path = entry;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    const std::string folder = ToAnsi(installer.GetPackageFolderName());
    return folder.empty() ? path : folder + "/" + path;
}

// Backslashes in the local folder become "/" and one "/" is ensured before the location; e.g.
// "C:\inst" and "site/a.ini" give "C:/inst/site/a.ini".
wxString LocalPath(const CInstaller& installer, const std::string& location)
{
    wxString folder = installer.GetLocalFolder();
    folder.Replace("\\", "/");
    if (!folder.EndsWith("/"))
        folder += "/";
    return folder + FromAnsi(location);
}

// A name from the package that would lead outside the installation.
bool RefuseUnsafe(CTaskContext& context, int step, const std::string& location)
{
    // Both the fetch and the save check this before each transfer, and each ends the whole task at
    // the first such name instead of skipping it.
    if (IsSafeRelativePath(location))
        return false;
    context.GetInstaller().Log("Refusing configuration file outside the installation: " + FromAnsi(location) +
                               "\n");
    context.ReportError(
        step,
        wxString::Format(wxGetTranslation("The configuration file name '%s' leads outside the "
                                          "installation folder."),
                         FromAnsi(location)),
        false, false, -1);
    return true;
}

// On success the raw body bytes, not the decoded text, become the descriptor's content slot at
// index.
bool FetchRemote(CTaskContext& context, size_t index, const std::string& location)
{
    CInstaller& installer = context.GetInstaller();
    CCurlManager session(true);
    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    wxString text;
    const int rc = session.Fetch(folderUrl + EscapeUrlPath(FromAnsi(location)), text, -1, true);
    if (rc == 0) {
        installer.GetDescriptor().SetConfigContent(index, session.GetRawBody());
        return true;
    }
    // A refused login is reported with an empty message under its own step and ends the fetch.
    if (IsLoginRefused(rc)) {
        context.ReportError(STEP_CONFIG_FETCH_LOGIN, wxString(), false, false, -1);
        return false;
    }
    const wxString libraryText = session.GetLastErrorText();
    installer.Log("Unable to fetch the configuration file " + FromAnsi(location) + ": " + libraryText + "\n");
    // Say what is missing: the account, the installation, or only the file.
    CCurlManager probe(true);
    // A second session probes the account root first: when even "/" cannot be listed, the
    // connection error is shown under an SFTP or FTP heading.
    if (probe.DirectoryExists(folderUrl, "/", true) != 0) {
        context.ReportError(
            STEP_CONFIG_FETCHED,
            (GetAccountRecord().protocol == PROTOCOL_SFTP
                 ? wxGetTranslation("An error occurred while connecting to the SFTP server:\n")
                 : wxGetTranslation("An error occurred while connecting to the FTP server:\n")) +
                probe.GetLastErrorText(),
            false, false, -1);
        return false;
    }
    const wxString packageFolder = installer.GetPackageFolderName();
    // When there is no package folder, or the package folder is present, the file itself is at
    // fault and the first failure's library text is shown. Only a missing package folder gets the
    // reinstall message.
    if (packageFolder.empty() || probe.DirectoryExists(folderUrl, packageFolder + "/", true) == 0) {
        context.ReportError(
            STEP_CONFIG_FETCHED,
            wxGetTranslation("An error occurred while retrieving the configuration files:\n") + libraryText,
            false, false, -1);
        return false;
    }
    context.ReportError(
        STEP_CONFIG_FETCHED,
        wxString::Format(wxGetTranslation("The package folder '%s'\ncould not be found on the FTP "
                                          "server.\n\nIt may be necessary to reinstall the "
                                          "application."),
                         packageFolder),
        false, false, -1);
    return false;
}

bool FetchLocal(CTaskContext& context, size_t index, const std::string& location)
{
    CInstaller& installer = context.GetInstaller();
    const wxString path = LocalPath(installer, location);
    const std::string file = ToAnsi(path);
    struct stat info;
    // Any stat failure, not only a missing file, is reported as not found.
    int rc = stat(file.c_str(), &info);
    if (rc != 0) {
        context.ReportError(STEP_CONFIG_FETCHED,
                            wxGetTranslation("Configuration file not found at:\n") + path, false, false, -1);
        return false;
    }
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        context.ReportError(STEP_CONFIG_FETCHED,
                            wxGetTranslation("Unable to open configuration file at:\n") + path, false, false,
                            -1);
        return false;
    }
    std::string content;
    char chunk[kReadChunkBytes];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof(chunk));
        // A read interrupted by a signal is retried; any other error closes the descriptor and
        // shows the same message as a failed open.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            context.ReportError(STEP_CONFIG_FETCHED,
                                wxGetTranslation("Unable to open configuration file at:\n") + path, false,
                                false, -1);
            return false;
        }
        if (got == 0)
            break;
        content.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    // The bytes go into the content slot as read, with no conversion.
    installer.GetDescriptor().SetConfigContent(index, content);
    return true;
}

// After Saved or Failed the loop goes on to the next file, and Failed marks the whole save as
// failed; Ended stops the save at once.
enum class SaveOutcome { Saved, Failed, Ended };

SaveOutcome SaveRemote(CTaskContext& context, size_t index, const std::string& location, const wxString& text,
                       const std::string& permission)
{
    CInstaller& installer = context.GetInstaller();
    CCurlManager session(true);
    // The upload carries the ToAnsi form of the text, and those same bytes become the content slot
    // after a successful upload.
    const std::string data = ToAnsi(text);
    const wxString escaped = EscapeUrlPath(FromAnsi(location));
    const int rc = session.UploadBuffer(CCurlManager::GetFolderUrl(true) + escaped, data,
                                        static_cast<int>(data.size()), true, true);
    if (IsLoginRefused(rc)) {
        context.ReportError(STEP_CONFIG_SAVE_LOGIN, wxString(), false, false, -1);
        return SaveOutcome::Ended;
    }
    // Any other transfer error is logged and reported, but it returns Failed, so the remaining
    // files are still attempted.
    if (rc != 0) {
        installer.Log("Unable to save the configuration file " + FromAnsi(location) + ": " +
                      session.GetLastErrorText() + "\n");
        context.ReportError(STEP_CONFIG_SAVED,
                            wxGetTranslation("There was an error saving the configuration files:\n") +
                                session.GetLastErrorText(),
                            false, false, -1);
        return SaveOutcome::Failed;
    }
    // Only an octal mode goes into the command sent to the server.
    if (ParsePermissionText(permission) >= 0)
        session.ChangePermissions(CCurlManager::GetFolderUrl(false), FromAnsi(location), permission, true);
    // The content slot is updated once the upload succeeded, whatever the permission change
    // answered.
    installer.GetDescriptor().SetConfigContent(index, data);
    return SaveOutcome::Saved;
}

SaveOutcome SaveLocal(CTaskContext& context, size_t index, const std::string& location, const wxString& text,
                      const std::string& permission)
{
    CInstaller& installer = context.GetInstaller();
    const wxString path = LocalPath(installer, location);
    const std::string file = ToAnsi(path);
    // O_TRUNC empties an existing file before writing. O_NOFOLLOW makes the open fail when the
    // last component is a symbolic link, which ends the save like any open failure. Mode 0644
    // applies only to a newly created file, less the umask.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        context.ReportError(STEP_CONFIG_SAVED,
                            wxGetTranslation("Unable to open configuration file for writing at:\n") + path,
                            false, false, -1);
        return SaveOutcome::Ended;
    }
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const std::string data(utf8.data(), utf8.length());
    size_t offset = 0;
    bool written = true;
    // write may take fewer bytes than asked, so the loop goes on until all are out; EINTR retries,
    // while an error or a zero-byte write marks the file unwritten.
    while (offset < data.size()) {
        const ssize_t put = write(fd, data.data() + offset, data.size() - offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            written = false;
            break;
        }
        offset += static_cast<size_t>(put);
    }
    // fchmod runs on the still-open descriptor, and only when every byte went out and the
    // permission text parsed to a mode (a negative value means none).
    const int mode = ParsePermissionText(permission);
    if (written && mode >= 0)
        fchmod(fd, static_cast<mode_t>(mode));
    // A failed close also marks the file failed even after every write succeeded; after a failed
    // write the file stays truncated or partly written, and its content slot is unchanged.
    const int rc = close(fd);
    if (!written || rc != 0) {
        installer.Log("Unable to write the configuration file " + path + "\n");
        return SaveOutcome::Failed;
    }
    installer.GetDescriptor().SetConfigContent(index, data);
    return SaveOutcome::Saved;
}

} // namespace

// Walks the entries in order and skips empty ones. It stops at the first refused name, stop
// request or failed fetch. Each content goes into the slot of its own index, and files fetched
// before a failure keep their new content.
bool FetchConfiguration(CTaskContext& context)
{
    CInstaller& installer = context.GetInstaller();
    const std::vector<std::string> entries = installer.GetDescriptor().GetConfigFiles();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string location = ConfigLocation(installer, entries[i]);
        if (location.empty())
            continue;
        if (RefuseUnsafe(context, STEP_CONFIG_FETCHED, location))
            return false;
        // A stop is seen only between files, after the name check, never in the middle of a
        // transfer.
        if (!context.ShouldContinue())
            return false;
        const bool fetched =
            installer.IsRemote() ? FetchRemote(context, i, location) : FetchLocal(context, i, location);
        if (!fetched)
            return false;
    }
    return true;
}

// Walks only as far as the shorter of the entries and files lists, which are index-aligned.
// Permissions apply only when the permission list matches files in length; e.g. 3 files and 2
// permissions give no permission change for any file. A refused name, a stop or an ended save
// returns false at once. Otherwise false means that a file failed while the rest were still tried.
bool SaveConfiguration(CTaskContext& context, const std::vector<CConfigFileRecord>& files)
{
    CInstaller& installer = context.GetInstaller();
    const std::vector<std::string> entries = installer.GetDescriptor().GetConfigFiles();
    const std::vector<std::string> permissions = installer.GetDescriptor().GetConfigFilePermissions();
    const bool applyPermissions = files.size() == permissions.size();
    bool ok = true;
    for (size_t i = 0; i < entries.size() && i < files.size(); ++i) {
        const std::string location = ConfigLocation(installer, entries[i]);
        if (location.empty())
            continue;
        if (RefuseUnsafe(context, STEP_CONFIG_SAVED, location))
            return false;
        if (!context.ShouldContinue())
            return false;
        const std::string permission = applyPermissions ? permissions[i] : std::string();
        const SaveOutcome outcome = installer.IsRemote()
                                        ? SaveRemote(context, i, location, files[i].text, permission)
                                        : SaveLocal(context, i, location, files[i].text, permission);
        if (outcome == SaveOutcome::Ended)
            return false;
        if (outcome == SaveOutcome::Failed)
            ok = false;
    }
    return ok;
}
