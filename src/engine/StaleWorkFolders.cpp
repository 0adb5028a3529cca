// Work folders that earlier runs left behind. A run that crashed, lost its
// connection or was killed could not remove its work folder; its scripts
// would stay on the server. The next run against the same target removes
// every folder beside its own whose name has the work folder's form
// ("kdr-work-dir-" and 12 digits), with everything in it, except those
// that the journal of an unfinished installation names: they hold what it
// kept aside. Links are removed themselves and never followed. What cannot
// be removed is logged and left.
#include "core/Installer.h"
#include "core/WorkFolderName.h"
#include "engine/AccountTest.h"
#include "engine/WorkFolderTree.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/CurlManager.h"

#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace
{

// Work folders hold the scripts, "tmp" and "modetestdir": nothing deeper
// comes from this program.
const int kMaxDepth = 3;

} // namespace

void CAccountTest::RemoveStaleWorkFolders(CCurlManager& session)
{
    // The work folders of this package lie in its package folder (or the
    // upload folder itself when it has none).
    const wxString parent = m_installer.GetPackageFolderName();
    if (m_remote)
        RemoveStaleRemoteFolders(session, parent);
    else
        RemoveStaleLocalFolders(parent);
}

void CAccountTest::RemoveStaleRemoteFolders(CCurlManager& session, const wxString& parent)
{
    const wxString url = CCurlManager::DirectoryListingUrl(AccountFolderUrl(), EscapeUrlPath(parent));
    wxString listing;
    if (session.Fetch(url, listing, -1, true) != 0) {
        m_installer.Log("Unable to look for earlier work folders: " + session.GetLastErrorText() + "\n");
        return;
    }
    const std::string current = ToAnsi(m_installer.GetWorkFolderName());
    const std::set<std::string> journaled = JournalWorkFolders();
    for (const CListedName& entry : ReadFolderListing(listing)) {
        if (!entry.folder || entry.name == current || !IsWorkFolderName(entry.name))
            continue;
        if (journaled.count(entry.name)) {
            m_installer.Log("Keeping the work folder of an unfinished installation: " + FromAnsi(entry.name) +
                            "\n");
            continue;
        }
        const wxString path = (parent.empty() ? wxString() : parent + "/") + FromAnsi(entry.name);
        m_installer.Log("Removing the work folder of an earlier run: " + path + "\n");
        if (!RemoveRemoteTree(session, AccountFolderUrl(), path, kMaxDepth))
            m_installer.Log("Unable to remove " + path + ": " + session.RemoteErrorText() + "\n");
    }
}

void CAccountTest::RemoveStaleLocalFolders(const wxString& parent)
{
    const std::string folder = LocalPath(parent);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    const std::string current = ToAnsi(m_installer.GetWorkFolderName());
    const std::set<std::string> journaled = JournalWorkFolders();
    for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == current || !IsWorkFolderName(name) || journaled.count(name))
            continue;
        struct stat info;
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale) {
        m_installer.Log("Removing the work folder of an earlier run: " + FromAnsi(path) + "\n");
        if (!RemoveLocalTree(path))
            m_installer.Log("Unable to remove " + FromAnsi(path) + "\n");
    }
}
