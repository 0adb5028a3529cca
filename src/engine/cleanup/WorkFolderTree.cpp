/*
 * Lists, tests and removes folders on the server or in the local folder for the work-folder
 * clean-up. ReadFolderListing turns a remote listing into names that can be sent back in a
 * command. RemoteEntryIsGone and RemoveRemoteTree build on it, while local removal goes through
 * lstat, nftw, unlink and rmdir without following links. RemoveWorkFolderTree, RemovePrivateFolder
 * and RemoveEmptyPackageFolder each pick the local or remote branch by IsRemote, and resolve paths
 * under the local folder or the account's folder URL with their own session. JournalWorkFolders
 * reads the journal folder for the work folders that unfinished installations still need.
 */
#include "engine/cleanup/WorkFolderTree.h"

#include "core/Installer.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/InstallJournal.h"
#include "state/ReplaceProtocol.h"
#include "transfer/CurlManager.h"
#include "transfer/ListingParser.h"

#include <cerrno>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What a continued installation keeps aside mirrors the package's folders.
const int kWorkFolderDepth = 32;

// Rejects empty names, "." and "..", and names holding control bytes, DEL, "/", "\" or a double
// quote; e.g. "a/b" is dropped, so a kept name is always one component of the folder it is joined
// to.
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

// Returning -1 makes nftw stop and return -1 itself, so the first failed removal ends the walk and
// RemoveLocalTree reports false.
int RemoveLocalEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // Post-order: contents first; a link is unlinked, never entered.
    if (type == FTW_DP)
        return rmdir(path) == 0 ? 0 : -1;
    return unlink(path) == 0 ? 0 : -1;
}

} // namespace

std::vector<CListedName> ReadFolderListing(const wxString& listing)
{
    std::vector<CListedName> names;
    const std::string text = ToAnsi(listing);
    size_t start = 0;
    // Splits on "\n" and strips trailing "\r" and spaces, so CRLF listings parse like LF ones; a
    // last line without a newline is still read.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        CListingLine parsed;
        // A line the listing parser cannot read is skipped rather than failing the whole listing.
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
        // A "d" type letter marks a folder; with no type letter (0), the parser's mayChangeInto
        // flag decides. Links ("l") count as files, so RemoveRemoteTree deletes them and never
        // descends into them.
        const bool folder = parsed.typeLetter == 'd' || (parsed.typeLetter == 0 && parsed.mayChangeInto);
        names.push_back({name, folder});
    }
    return names;
}

// Lists the parent folder of path, which is the part up to and including the last "/", or empty
// when there is none, and looks for the last component by exact name. E.g. "work/tmp/" is trimmed
// to "work/tmp", "work/" is listed and "tmp" is searched. An unlistable parent answers false, so
// it never proves absence.
bool RemoteEntryIsGone(CCurlManager& session, const wxString& folderUrl, const wxString& path)
{
    wxString trimmed = path;
    if (trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    const size_t slash = trimmed.rfind('/');
    const wxString folder = slash == wxString::npos ? wxString() : trimmed.substr(0, slash + 1);
    wxString listing;
    if (session.Fetch(CCurlManager::DirectoryListingUrl(folderUrl, EscapeUrlPath(folder)), listing, -1,
                      true) != 0)
        return false;
    const std::string name = ToAnsi(trimmed.substr(slash == wxString::npos ? 0 : slash + 1));
    for (const CListedName& entry : ReadFolderListing(listing)) {
        if (entry.name == name)
            return false;
    }
    return true;
}

// Child folders are emptied and removed recursively while maxDepth is above 0. At depth 0 a child
// folder only gets DeleteFile, so it stays and the final RemoveDirectory fails. When the listing
// fails, only RemoveDirectory is tried. Results for the children are ignored, and only that last
// call decides the answer.
bool RemoveRemoteTree(CCurlManager& session, const wxString& folderUrl, const wxString& path, int maxDepth)
{
    wxString listing;
    if (session.Fetch(CCurlManager::DirectoryListingUrl(folderUrl, EscapeUrlPath(path)), listing, -1, true) ==
        0) {
        for (const CListedName& entry : ReadFolderListing(listing)) {
            const wxString child = path + "/" + FromAnsi(entry.name);
            if (entry.folder && maxDepth > 0)
                RemoveRemoteTree(session, folderUrl, child, maxDepth - 1);
            else
                session.DeleteFile(folderUrl, child, true);
        }
    }
    return session.RemoveDirectory(folderUrl, path, true) == 0;
}

// lstat is used rather than stat so that a link to a folder is unlinked itself, and a missing path
// counts as removed. A folder is walked bottom-up by nftw without crossing links (FTW_PHYS), with
// at most 16 descriptors open.
bool RemoveLocalTree(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlink(path.c_str()) == 0;
    return nftw(path.c_str(), &RemoveLocalEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Nothing is removed when there is no work folder name. Locally the path is resolved under the
// local folder.
bool RemoveWorkFolderTree(CInstaller& installer)
{
    const wxString path = installer.GetWorkFolderPath(false);
    if (installer.GetWorkFolderName().empty())
        return true;
    if (!installer.IsRemote()) {
        wxString folder = installer.GetLocalFolder();
        if (!folder.empty() && !folder.EndsWith("/"))
            folder += "/";
        return RemoveLocalTree(ToAnsi(folder + path));
    }
    CCurlManager session(true);
    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    // A refused listing is no proof that the folder is gone.
    if (session.DirectoryExists(folderUrl, EscapeUrlPath(path), true) != 0 &&
        RemoteEntryIsGone(session, folderUrl, path))
        return true;
    installer.Log("Removing the work folder " + path + " with what it holds\n");
    // The removal goes at most kWorkFolderDepth (32) levels down; a deeper tree keeps the folder
    // and leads to the logged session error.
    if (RemoveRemoteTree(session, folderUrl, path, kWorkFolderDepth))
        return true;
    installer.Log("Unable to remove " + path + ": " + session.RemoteErrorText() + "\n");
    return false;
}

// Collects the last path component of every replacement's keptAside name; e.g.
// "work/.private/index.php" gives "index.php". A name without "/" is taken whole, since npos + 1
// wraps to 0. Entries are deleted in listing order until the first kept name stops the removal
// with false, and entries deleted before it stay deleted.
bool RemovePrivateFolder(CInstaller& installer, const std::vector<CTransaction>& record)
{
    const wxString path = installer.GetKeptFolderPath();
    if (path.empty())
        return true;
    std::set<std::string> kept;
    for (const CTransaction& transaction : record) {
        if (!transaction.IsReplacement())
            continue;
        const std::string name = ToAnsi(transaction.keptAside);
        kept.insert(name.substr(name.rfind('/') + 1));
    }
    // Only a file that went through the replace protocol makes the folder.
    if (kept.empty())
        return true;
    if (!installer.IsRemote()) {
        wxString folder = installer.GetLocalFolder();
        if (!folder.empty() && !folder.EndsWith("/"))
            folder += "/";
        const std::string local = ToAnsi(folder + path);
        DIR* dir = opendir(local.c_str());
        // A missing folder counts as removed; any other opendir failure answers false.
        if (!dir)
            return errno == ENOENT;
        // All names are read before anything is unlinked, so the folder is not changed while
        // readdir walks it.
        std::vector<std::string> names;
        for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : names) {
            if (kept.count(name)) {
                installer.Log("A replaced file is still in " + FromAnsi(local) + ": the folder stays\n");
                return false;
            }
            // unlink results are not checked: a leftover entry makes the final rmdir fail, and
            // ENOENT there still counts as success.
            unlink((local + "/" + name).c_str());
        }
        return rmdir(local.c_str()) == 0 || errno == ENOENT;
    }
    CCurlManager session(true);
    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    wxString listing;
    // Never made, or made and not readable: the work folder's listing tells.
    if (session.Fetch(CCurlManager::DirectoryListingUrl(folderUrl, EscapeUrlPath(path)), listing, -1, true) !=
        0)
        return RemoteEntryIsGone(session, folderUrl, path);
    // Names come through ReadFolderListing, so an entry with an unusable name is neither matched
    // nor deleted, and it keeps RemoveDirectory from succeeding.
    for (const CListedName& entry : ReadFolderListing(listing)) {
        if (kept.count(entry.name)) {
            installer.Log("A replaced file is still in " + path + ": the folder stays\n");
            return false;
        }
        session.DeleteFile(folderUrl, path + "/" + FromAnsi(entry.name), true);
    }
    if (session.RemoveDirectory(folderUrl, path, true) == 0)
        return true;
    installer.Log("Unable to remove " + path + ": " + session.RemoteErrorText() + "\n");
    return false;
}

// Locally rmdir removes only an empty folder, so a package folder that still holds anything gives
// false unless it is already missing (ENOENT). Remotely, RemoveDirectory's result decides alone.
bool RemoveEmptyPackageFolder(CInstaller& installer)
{
    const wxString path = installer.GetPackageFolderName();
    if (path.empty())
        return true;
    if (!installer.IsRemote()) {
        wxString folder = installer.GetLocalFolder();
        if (!folder.empty() && !folder.EndsWith("/"))
            folder += "/";
        return rmdir(ToAnsi(folder + path).c_str()) == 0 || errno == ENOENT;
    }
    CCurlManager session(true);
    return session.RemoveDirectory(CCurlManager::GetFolderUrl(true), path, true) == 0;
}

// Takes only names longer than ".journal" that end with it, so a file named just ".journal" is
// skipped. An unknown or unreadable journal folder gives an empty set, and a journal naming no
// work folder adds nothing.
std::set<std::string> JournalWorkFolders()
{
    std::set<std::string> names;
    std::string why;
    const std::string folder = CInstallJournal::Folder(why);
    if (folder.empty())
        return names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string suffix = ".journal";
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string workFolder = CInstallJournal::WorkFolderOf(folder + "/" + name);
        if (!workFolder.empty())
            names.insert(workFolder);
    }
    closedir(dir);
    return names;
}
