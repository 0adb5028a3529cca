#pragma once
// Removing a work folder with everything in it, on the server or locally:
// the folders of earlier runs, and the one an earlier, continued or undone
// installation left. Links are removed themselves and never followed.
#include "state/TransactionManager.h"

#include <set>
#include <string>
#include <vector>
#include <wx/string.h>

class CCurlManager;
class CInstaller;

struct CListedName {
    std::string name;
    bool folder = false;
};

// The entries of an FTP/SFTP folder listing that may be named in a command
// (one path component; no control characters, quotes or slashes).
std::vector<CListedName> ReadFolderListing(const wxString& listing);

// Whether the listing of path's folder lacks it (over FTP a refused command
// and a missing file both answer 550); false when that folder cannot be
// listed either.
bool RemoteEntryIsGone(CCurlManager& session, const wxString& folderUrl, const wxString& path);

// Deletes path (relative to folderUrl) and what it holds, maxDepth levels
// down at most; what lies deeper is left and the folder with it. True when
// path is gone.
bool RemoveRemoteTree(CCurlManager& session, const wxString& folderUrl, const wxString& path, int maxDepth);
bool RemoveLocalTree(const std::string& path);

// The installation's work folder (with the account's session or locally),
// whatever it holds. True when it is gone or was never there.
bool RemoveWorkFolderTree(CInstaller& installer);

// The work folder's private folder after an undo that put every kept file
// back: what is left in it (staging files, new files set aside, its guard)
// is the installation's own and goes with it. A kept name of the record
// still there is a file of the site's owner: then the folder stays. True
// when the folder is gone or was never there.
bool RemovePrivateFolder(CInstaller& installer, const std::vector<CTransaction>& record);

// The package folder when it is empty (what an undone installation that
// created it leaves). True when it is gone.
bool RemoveEmptyPackageFolder(CInstaller& installer);

// The work folders that the journals of unfinished installations name: they
// hold what those installations kept aside, and are never removed as an
// earlier run's leftovers.
std::set<std::string> JournalWorkFolders();
