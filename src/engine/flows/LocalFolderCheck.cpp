// The local folder page's part of the account test: the folder as typed is
// checked, created on request and, when it already holds an installation,
// replaced only on the user's word, before the same task prepares it (and
// removes the work folders earlier runs left there).
#include "core/Installer.h"
#include "core/InstallerModel.h"
#include "core/WorkFolderName.h"
#include "engine/cleanup/WorkFolderTree.h"
#include "engine/flows/AccountTestFlow.h"
#include "engine/workers/TaskStarter.h"
#include "platform/Encoding.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/intl.h>

namespace
{

bool IsFolder(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode);
}

// Whether the folder holds anything but work folders of this installer.
bool HoldsMoreThanWorkFolders(const std::string& path)
{
    DIR* listing = opendir(path.c_str());
    if (!listing)
        return false;
    bool found = false;
    for (struct dirent* entry = readdir(listing); entry && !found; entry = readdir(listing)) {
        const std::string name = entry->d_name;
        found = name != "." && name != ".." && !IsWorkFolderName(name);
    }
    closedir(listing);
    return found;
}

} // namespace

bool CAccountTestFlow::NextLocal(const wxString& typedFolder)
{
    m_local = true;
    wxString folder = typedFolder;
    folder.Trim(true).Trim(false);
    folder.Replace("\\", "/");
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    m_installer.SetLocalFolder(folder);

    // The work folders earlier runs left are removed by the account test,
    // after the question whether to install into this folder at all.
    if (m_accepted)
        return true;
    if (!folder.StartsWith("/")) {
        m_frontEnd.ShowWarning(_("Please enter an absolute path."));
        m_frontEnd.OnAccountRejected(_("Please enter an absolute path."));
        return false;
    }
    if (!IsFolder(ToAnsi(folder))) {
        wxString question = wxString::Format(_("%s does not exist."), folder) + "\n" +
                            _("Would you like to create this folder?");
        if (!m_frontEnd.AskCreateFolder(question)) {
            m_frontEnd.OnAccountRejected(question);
            return false;
        }
        if (!CreateLocalFolder(folder))
            return false;
    }
    if (!LocalTargetIsFree() && !ConfirmLocalOverwrite())
        return false;
    m_accepted = true;
    m_frontEnd.SetBusy(true);
    m_starter.StartAccountTest(m_detectionSink);
    return false;
}

bool CAccountTestFlow::CreateLocalFolder(const wxString& folder)
{
    // Level by level, outermost first; existing levels are fine.
    std::vector<wxString> parts;
    for (size_t i = 1; i < folder.length(); ++i) {
        if (folder[i] == '/')
            parts.push_back(folder.substr(0, i));
    }
    parts.push_back(folder);
    for (const wxString& part : parts) {
        if (mkdir(ToAnsi(part).c_str(), 0777) == 0 || errno == EEXIST)
            continue;
        const wxString reason = FromAnsi(strerror(errno));
        const wxString what = _("Unable to create folder:") + "\n" + part + "\n";
        const wxString text =
            what + reason + "\n\n" + _("Please check settings then click Next to try again.");
        m_frontEnd.ShowWarning(text);
        m_installer.Log("MKDIR failed: " + what + "\n");
        m_frontEnd.OnAccountRejected(text);
        return false;
    }
    return true;
}

// The same clash as on a server: the package folder is there with something
// in it, or, for a package without a folder of its own, the chosen folder is
// not empty. Our own work folders do not count: the current one stays while
// the page is visited again, and the others were just removed. Continuing or
// configuring works on the saved installation's own folder.
bool CAccountTestFlow::LocalTargetIsFree()
{
    const int mode = m_installer.GetStartMode();
    if (mode == START_CONTINUE || mode == START_CONFIGURE)
        return true;
    m_installer.SetTargetFolderNotEmpty(false);
    const std::string target = ToAnsi(m_installer.GetLocalFolder() + m_installer.GetPackageFolderName());
    if (!HoldsMoreThanWorkFolders(target))
        return true;
    // Once replacing this very target was accepted, visiting the page again
    // does not ask again.
    if (m_installer.IsVerified(VERIFIED_OVERWRITE_ACCEPTED) && m_localOverwriteAccepted == target) {
        m_installer.SetTargetFolderNotEmpty(true);
        return true;
    }
    m_installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, false);
    m_installer.Log("Install target clash. Prompting whether to continue.\n");
    m_installer.SetTargetFolderNotEmpty(true);
    return false;
}

bool CAccountTestFlow::ConfirmLocalOverwrite()
{
    const wxString question = OverwriteQuestion();
    if (!m_frontEnd.AskOverwrite(question)) {
        m_frontEnd.OnAccountRejected(question);
        return false;
    }
    m_installer.SetVerified(VERIFIED_OVERWRITE_ACCEPTED, true);
    m_localOverwriteAccepted = ToAnsi(m_installer.GetLocalFolder() + m_installer.GetPackageFolderName());
    return true;
}
