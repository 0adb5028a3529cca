// Work folders that earlier runs left behind. A run that crashed, lost its
// connection or was killed could not remove its work folder; its scripts
// would stay on the server. The next run against the same target removes
// every folder beside its own whose name has the work folder's form
// ("kdr-work-dir-" and 12 digits), with everything in it. Links are removed
// themselves and never followed. What cannot be removed is logged and left.
#include "browser/ListingParser.h"
#include "core/Installer.h"
#include "core/WorkFolderName.h"
#include "engine/AccountTest.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/CurlManager.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Work folders hold the scripts, "tmp" and "modetestdir": nothing deeper
// comes from this program.
const int kMaxDepth = 3;

struct CListedName {
    std::string name;
    bool folder = false;
};

// A name this program may put into a command: one path component, nothing
// that ends a command or a quoted path.
bool IsUsableName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\' || c == '"' || c == 0x7f)
            return false;
    }
    return true;
}

std::vector<CListedName> ReadListing(const wxString& listing)
{
    std::vector<CListedName> names;
    const std::string text = ToAnsi(listing);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        CListingLine parsed;
        if (line.empty() || !ParseListingLine(line, parsed))
            continue;
        std::string name = parsed.name;
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        // "name -> target" of an ls link line: the link's own name.
        if (parsed.typeLetter == 'l') {
            const size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos)
                name.erase(arrow);
        }
        if (!IsUsableName(name))
            continue;
        const bool folder = parsed.typeLetter == 'd' || (parsed.typeLetter == 0 && parsed.mayChangeInto);
        names.push_back({name, folder});
    }
    return names;
}

int RemoveLocalEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // Post-order: contents first; a link is unlinked, never entered.
    if (type == FTW_DP)
        return rmdir(path) == 0 ? 0 : -1;
    return unlink(path) == 0 ? 0 : -1;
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
    for (const CListedName& entry : ReadListing(listing)) {
        if (!entry.folder || entry.name == current || !IsWorkFolderName(entry.name))
            continue;
        const wxString path = (parent.empty() ? wxString() : parent + "/") + FromAnsi(entry.name);
        m_installer.Log("Removing the work folder of an earlier run: " + path + "\n");
        if (!RemoveRemoteTree(session, path, 0))
            m_installer.Log("Unable to remove " + path + ": " + session.RemoteErrorText() + "\n");
    }
}

bool CAccountTest::RemoveRemoteTree(CCurlManager& session, const wxString& path, int depth)
{
    const wxString folderUrl = AccountFolderUrl();
    wxString listing;
    if (session.Fetch(CCurlManager::DirectoryListingUrl(folderUrl, EscapeUrlPath(path)), listing, -1, true) ==
        0) {
        for (const CListedName& entry : ReadListing(listing)) {
            const wxString child = path + "/" + FromAnsi(entry.name);
            if (entry.folder && depth < kMaxDepth)
                RemoveRemoteTree(session, child, depth + 1);
            else
                session.DeleteFile(folderUrl, child, true);
        }
    }
    return session.RemoveDirectory(folderUrl, path, true) == 0;
}

void CAccountTest::RemoveStaleLocalFolders(const wxString& parent)
{
    const std::string folder = LocalPath(parent);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    const std::string current = ToAnsi(m_installer.GetWorkFolderName());
    for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == current || !IsWorkFolderName(name))
            continue;
        struct stat info;
        const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale) {
        m_installer.Log("Removing the work folder of an earlier run: " + FromAnsi(path) + "\n");
        if (nftw(path.c_str(), &RemoveLocalEntry, 16, FTW_DEPTH | FTW_PHYS) != 0)
            m_installer.Log("Unable to remove " + FromAnsi(path) + "\n");
    }
}
