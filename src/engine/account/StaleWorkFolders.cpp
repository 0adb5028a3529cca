// Work folders that earlier runs left behind. A run that crashed, lost its
// connection or was killed could not remove its work folder; its scripts
// would stay on the server. The next run against the same target removes
// the folders beside its own whose name has the work folder's exact form
// ("kdr-work-dir-" and 12 digits) and that hold nothing but this program's
// own files: the helper scripts, their key, the files the configuration
// script writes, the scratch folders "tmp" and "modetestdir", and a private
// folder that holds no kept file. Those that an unfinished installation's
// journal names hold what it kept aside and stay; so does any other, with a
// line in the log. The account test runs after the overwrite question, so
// nothing is removed before the person agreed to work in this folder.
// Links are removed themselves and never followed.
#include "core/Installer.h"
#include "core/WorkFolderName.h"
#include "engine/account/AccountTest.h"
#include "engine/cleanup/WorkFolderTree.h"
#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/ReplaceProtocol.h"
#include "transfer/CurlManager.h"

#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace
{

// Work folders hold the scripts, "tmp" and "modetestdir": nothing deeper
// comes from this program.
const int kMaxDepth = 3;

const char* const kScratchFolders[] = {"tmp", "modetestdir"};

// The names this program puts into a work folder.
std::set<std::string> OwnFileNames(const CPackageDescriptor& descriptor)
{
    std::set<std::string> names = {kHelperKeyFileName, "loader-test.php",    "ping.php",
                                   "config-test.php",  "encoded-test-1.php", "encoded-test-2.php"};
    for (const CNamedDocument& file :
         {descriptor.GetHelperScript(), descriptor.GetEncodedTestFile(), descriptor.GetEncodedTestFile2(),
          descriptor.GetConfigTestFile(), descriptor.GetUnpackScript()}) {
        if (!file.name.empty())
            names.insert(file.name);
    }
    return names;
}

bool IsScratchFolder(const std::string& name)
{
    for (const char* scratch : kScratchFolders) {
        if (name == scratch)
            return true;
    }
    return false;
}

// What a private folder may hold when nothing of the owner's is in it: its
// guard, staging files and new files set aside.
bool IsOwnPrivateName(const std::string& name)
{
    auto endsWith = [&](const char* suffix) {
        const std::string text = suffix;
        return name.size() > text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0;
    };
    return name == kPrivateFolderGuardName || endsWith(".new") || endsWith(".out");
}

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
    const std::set<std::string> own = OwnFileNames(m_installer.GetDescriptor());
    for (const CListedName& entry : ReadFolderListing(listing)) {
        if (!entry.folder || entry.name == current || !IsWorkFolderName(entry.name))
            continue;
        if (journaled.count(entry.name)) {
            m_installer.Log("Keeping the work folder of an unfinished installation: " + FromAnsi(entry.name) +
                            "\n");
            continue;
        }
        const wxString path = (parent.empty() ? wxString() : parent + "/") + FromAnsi(entry.name);
        wxString inside;
        if (session.Fetch(CCurlManager::DirectoryListingUrl(AccountFolderUrl(), EscapeUrlPath(path)), inside,
                          -1, true) != 0) {
            m_installer.Log("Leaving " + path + ": its content cannot be read\n");
            continue;
        }
        std::string foreign;
        for (const CListedName& item : ReadFolderListing(inside)) {
            if (item.folder && IsScratchFolder(item.name))
                continue;
            if (!item.folder && own.count(item.name))
                continue;
            if (item.folder && item.name == kPrivateFolderName) {
                wxString kept;
                const wxString keptPath = path + "/" + kPrivateFolderName;
                if (session.Fetch(
                        CCurlManager::DirectoryListingUrl(AccountFolderUrl(), EscapeUrlPath(keptPath)), kept,
                        -1, true) != 0) {
                    foreign = kPrivateFolderName;
                    break;
                }
                for (const CListedName& keptItem : ReadFolderListing(kept)) {
                    if (keptItem.folder || !IsOwnPrivateName(keptItem.name))
                        foreign = std::string(kPrivateFolderName) + "/" + keptItem.name;
                }
                if (!foreign.empty())
                    break;
                continue;
            }
            foreign = item.name;
            break;
        }
        if (!foreign.empty()) {
            m_installer.Log("Leaving " + path + ": it holds " + FromAnsi(foreign) +
                            ", which this program did not put there\n");
            continue;
        }
        m_installer.Log("Removing the work folder of an earlier run: " + path + "\n");
        if (!RemoveRemoteTree(session, AccountFolderUrl(), path, kMaxDepth))
            m_installer.Log("Unable to remove " + path + ": " + session.RemoteErrorText() + "\n");
    }
}

namespace
{

// The names in a local folder (without "." and ".."), with whether each is
// a real folder; false when it cannot be read.
bool LocalEntries(const std::string& folder, std::vector<std::pair<std::string, bool>>& entries)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const std::string path = folder + "/" + name;
        const bool isFolder = lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.emplace_back(name, isFolder);
    }
    closedir(dir);
    return true;
}

} // namespace

void CAccountTest::RemoveStaleLocalFolders(const wxString& parent)
{
    std::string folder = LocalPath(parent);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::vector<std::pair<std::string, bool>> entries;
    if (!LocalEntries(folder, entries))
        return;
    const std::string current = ToAnsi(m_installer.GetWorkFolderName());
    const std::set<std::string> journaled = JournalWorkFolders();
    const std::set<std::string> own = OwnFileNames(m_installer.GetDescriptor());
    for (const auto& [name, isFolder] : entries) {
        if (!isFolder || name == current || !IsWorkFolderName(name))
            continue;
        const std::string path = folder + "/" + name;
        if (journaled.count(name)) {
            m_installer.Log("Keeping the work folder of an unfinished installation: " + FromAnsi(path) +
                            "\n");
            continue;
        }
        std::vector<std::pair<std::string, bool>> inside;
        std::string foreign;
        if (!LocalEntries(path, inside))
            foreign = ".";
        for (const auto& [item, itemIsFolder] : inside) {
            if ((itemIsFolder && IsScratchFolder(item)) || (!itemIsFolder && own.count(item)))
                continue;
            if (itemIsFolder && item == kPrivateFolderName) {
                std::vector<std::pair<std::string, bool>> kept;
                if (!LocalEntries(path + "/" + item, kept))
                    foreign = item;
                for (const auto& [keptName, keptIsFolder] : kept) {
                    if (keptIsFolder || !IsOwnPrivateName(keptName))
                        foreign = item + "/" + keptName;
                }
                if (foreign.empty())
                    continue;
                break;
            }
            foreign = item;
            break;
        }
        if (!foreign.empty()) {
            m_installer.Log("Leaving " + FromAnsi(path) + ": it holds " + FromAnsi(foreign) +
                            ", which this program did not put there\n");
            continue;
        }
        m_installer.Log("Removing the work folder of an earlier run: " + FromAnsi(path) + "\n");
        if (!RemoveLocalTree(path))
            m_installer.Log("Unable to remove " + FromAnsi(path) + "\n");
    }
}
