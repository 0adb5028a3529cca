// The folders the installation works in: the upload folder, the package
// folder, the work folder with "tmp" and "modetestdir", and the one-time test
// of how the server wants the path of a permission command written.
#include "core/Installer.h"
#include "engine/account/AccountTest.h"
#include "package/PathRules.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/intl.h>

namespace
{

// One local folder; an existing one counts as made. created tells whether
// this call made it.
bool MakeLocalFolder(const std::string& path, bool& created, int& error)
{
    created = false;
    if (mkdir(path.c_str(), 0755) == 0) {
        created = true;
        return true;
    }
    error = errno;
    struct stat info;
    if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    return false;
}

wxString SystemErrorText(int error)
{
    return FromAnsi(strerror(error));
}

} // namespace

bool CAccountTest::CreateInstallFolder(CCurlManager& session, wxString& message)
{
    wxString folder = GetAccountRecord().remoteFolder;
    if (folder.empty())
        return true;
    if (!folder.EndsWith("/"))
        folder += "/";
    m_installer.Log("Creating install directory " + folder + "\n");

    const wxString serverUrl = CCurlManager::GetServerUrl();
    wxString existsUrl = serverUrl;
    if (GetAccountRecord().protocol != PROTOCOL_FTP)
        existsUrl += "/~";
    for (size_t slash = folder.find('/'); slash != wxString::npos; slash = folder.find('/', slash + 1)) {
        const wxString prefix = folder.substr(0, slash + 1);
        if (prefix == "/" || prefix.EndsWith("//"))
            continue;
        if (session.MakeDirectory(serverUrl, prefix, true) == 0) {
            m_installer.Log("Created directory " + prefix + "\n");
            continue;
        }
        const wxString libraryText = session.GetLastErrorText();
        message = session.RemoteErrorText();
        if (session.DirectoryExists(existsUrl, prefix, true) == 0) {
            m_installer.Log("Directory " + prefix + " already exists\n");
            continue;
        }
        m_installer.Log("Directory " + prefix + " could not be created\n");
        m_installer.Log(libraryText + ": " + message + "\n");
        return false;
    }
    return true;
}

bool CAccountTest::CreateWorkFolders(CCurlManager& session, wxString& logText, wxString& message)
{
    const wxString packageFolder = m_installer.GetPackageFolderName();
    if (!packageFolder.empty())
        m_installer.Log("Creating package folder " + packageFolder + "\n");
    else
        m_installer.Log("Package has no folder name\n");
    m_installer.Log("Creating work folder " + WorkFolderPath() + "\n");
    m_installer.Log("Creating tmp folder " + TmpFolderPath() + "\n");

    // The package folder name comes from the package or the user; either way
    // it must stay below the upload folder.
    if (!packageFolder.empty() && !IsSafeRelativePath(ToAnsi(packageFolder))) {
        message = wxString::Format(wxGetTranslation("The package folder name '%s' is not a folder name."),
                                   packageFolder);
        logText = "Refused package folder name " + packageFolder;
        return false;
    }
    if (m_installer.GetWorkFolderName().empty()) {
        message = wxGetTranslation("The installer has no work folder name.");
        logText = "No work folder name";
        return false;
    }

    if (!m_remote)
        return CreateLocalWorkFolders(message);
    if (!CreateRemoteWorkFolders(session, logText, message))
        return false;
    TestPermissionCommand(session);
    return true;
}

bool CAccountTest::CreateRemoteWorkFolders(CCurlManager& session, wxString& logText, wxString& message)
{
    const wxString folderUrl = AccountFolderUrl();
    std::vector<wxString> folders;
    if (!m_installer.GetPackageFolderName().empty())
        folders.push_back(m_installer.GetPackageFolderName());
    folders.push_back(WorkFolderPath());
    folders.push_back(TmpFolderPath());
    for (const wxString& path : folders) {
        if (session.DirectoryExists(folderUrl, path, true) == 0)
            continue;
        if (session.MakeDirectory(folderUrl, path, true) != 0) {
            logText = "Directory creation failed : " + path + " " + session.GetLastErrorText();
            message = session.RemoteErrorText();
            return false;
        }
        m_installer.AddCreatedFolder(path, true);
    }
    m_installer.SetVerified(VERIFIED_WORK_TMP_FOLDER, true);
    return true;
}

bool CAccountTest::CreateLocalWorkFolders(wxString& message)
{
    struct Folder {
        wxString path;
        const char* error;
    };
    std::vector<Folder> folders;
    if (!m_installer.GetPackageFolderName().empty())
        folders.push_back({m_installer.GetPackageFolderName(),
                           "The following error occurred while trying to create the package folder:\n"});
    folders.push_back(
        {WorkFolderPath(), "The following error occurred while trying to create a temporary directory:\n"});
    folders.push_back(
        {TmpFolderPath(), "The following error occurred while trying to create a temporary directory:\n"});
    for (const Folder& folder : folders) {
        bool created = false;
        int error = 0;
        if (!MakeLocalFolder(LocalPath(folder.path), created, error)) {
            message = wxGetTranslation(folder.error) + SystemErrorText(error);
            return false;
        }
        if (created)
            m_installer.AddCreatedFolder(folder.path, true);
    }
    m_installer.SetVerified(VERIFIED_WORK_TMP_FOLDER, true);
    return true;
}

// Some FTP servers want the path of "SITE chmod" in double quotes, others take
// the quotes for part of the name. Which one holds is found out once per
// installation; the answer stays in the transfer layer for every later
// permission command.
//
// The test mode differs from what a new folder receives, so that the server
// has to change something, and opens "tmp" to nobody: a world-writable mode
// would be safe only with the sticky bit, which servers such as vsftpd drop
// while answering yes. "tmp" is opened to PHP only while the loader transfer
// writes there, and only where the sticky bit holds.
void CAccountTest::TestPermissionCommand(CCurlManager& session)
{
    CServerCapabilities& caps = m_installer.GetServerCapabilities();
    const wxString folderUrl = AccountFolderUrl();
    if (caps.permissionTestDone)
        return;
    caps.permissionTestDone = true;
    const std::string testMode = "700";
    CCurlManager::SetQuotePaths(true);
    if (session.ChangePermissions(folderUrl, TmpFolderPath(), testMode, true) == 0) {
        m_installer.Log("CHMOD successful - using double quotes for path.\n");
        caps.quotePaths = true;
        caps.permissionsCanBeSet = true;
        session.ChangePermissions(folderUrl, TmpFolderPath(), "755", true);
        return;
    }
    CCurlManager::SetQuotePaths(false);
    if (session.ChangePermissions(folderUrl, TmpFolderPath(), testMode, true) == 0) {
        m_installer.Log("CHMOD successful - not using quotes for path.\n");
        caps.quotePaths = false;
        caps.permissionsCanBeSet = true;
        session.ChangePermissions(folderUrl, TmpFolderPath(), "755", true);
        return;
    }
    m_installer.Log("Unable to set write permission on tmp directory.\n");
    caps.permissionsCanBeSet = false;
}

// The configuration script compares the modes of this folder, made over FTP,
// with its own to report what uploads receive.
void CAccountTest::CreateModeTestFolder(CCurlManager& session)
{
    const wxString folderUrl = AccountFolderUrl();
    const wxString folder = m_installer.GetModeTestPath();
    if (session.DirectoryExists(folderUrl, folder, true) == 0)
        return;
    m_installer.Log("Creating modetest directory " + folder + "\n");
    if (session.MakeDirectory(folderUrl, folder, true) != 0) {
        m_installer.Log("Failed to create " + folder + "\n");
        return;
    }
    m_installer.AddCreatedFolder(folder, true);
}

// Only the remote checks remove "tmp" again; a local installation keeps it.
bool CAccountTest::RemoveTmpFolder(CCurlManager& session)
{
    if (!m_installer.IsVerified(VERIFIED_WORK_TMP_FOLDER)) {
        m_installer.Log("No need to delete tmp folder\n");
        return true;
    }
    const wxString path = TmpFolderPath();
    m_installer.Log("Deleting tmp folder " + path + "\n");
    if (session.RemoveDirectory(AccountFolderUrl(), path, true) != 0) {
        m_installer.Log("Failed!\n");
        return false;
    }
    m_installer.SetVerified(VERIFIED_WORK_TMP_FOLDER, false);
    // The folder is gone: the clean-up must not try to remove it again.
    std::vector<CCreatedItem>& folders = m_installer.GetCreatedFolders();
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (it->path == path) {
            folders.erase(it);
            break;
        }
    }
    return true;
}

std::string CAccountTest::LocalPath(const wxString& relative) const
{
    std::string base = ToAnsi(m_installer.GetLocalFolder());
    if (!base.empty() && base.back() != '/')
        base += "/";
    return base + ToAnsi(relative);
}
