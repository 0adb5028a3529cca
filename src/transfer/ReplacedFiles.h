#pragma once
// What an upload needs to replace files without losing them.
//
// A file that is already on the server when the package brings one of the
// same name is not overwritten in place: the new one goes up under a
// temporary name beside it, the old one is moved into the work folder's
// "kept" folder and the new one is renamed into place. The live site never
// serves a half-written file, and undoing the installation can put the old
// file back byte for byte. Whether a file is there is read from the listing
// each existing folder gives when the upload checks it; files in folders the
// upload made, or missing from a listing, go straight up.
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <wx/string.h>

class CReplacedFiles
{
  public:
    // keptFolder: where old files go, relative to the account folder like
    // the upload's paths; empty turns keeping aside off (files are then
    // overwritten in place, as a server without a work folder needs).
    // tag: a random text that makes temporary names unguessable.
    void SetKeptFolder(const wxString& keptFolder, const std::string& tag);
    bool Enabled() const { return !m_keptFolder.empty(); }
    const wxString& GetKeptFolder() const { return m_keptFolder; }

    // The listing of an existing folder (path ends with "/"), as the server
    // sent it. A listing with lines that cannot be read leaves the folder
    // unknown: each of its files is then treated as possibly there.
    void NoteListing(const wxString& folder, const wxString& listing);
    // Whether a file may already be on the server. Only files of folders
    // whose listing was read can be known to be absent.
    bool MayExist(const wxString& path) const;

    // The kept folder is made once per run; the caller holds the returned
    // lock while it makes it and calls KeptFolderMade on success.
    std::unique_lock<std::mutex> LockKeptFolder() { return std::unique_lock<std::mutex>(m_keptFolderLock); }
    bool KeptFolderMade() const { return m_keptFolderMade; }
    void SetKeptFolderMade() { m_keptFolderMade = true; }

    // A fresh place in the kept folder, and a temporary name beside path
    // (keeping its extension, so that the web server treats the file being
    // written as the kind it will be).
    wxString NextKeptPath();
    wxString TemporaryNameFor(const wxString& path);

    // The old files moved into the kept folder by this run.
    void NoteKept(const wxString& keptPath);
    std::vector<wxString> GetKept() const;

    // The names a listing holds; false when a line could not be read.
    static bool ListingNames(const wxString& listing, std::set<wxString>& names);

  private:
    wxString m_keptFolder;
    std::string m_tag;
    std::mutex m_keptFolderLock;
    bool m_keptFolderMade = false;

    mutable std::mutex m_lock;
    std::map<wxString, std::set<wxString>> m_listed;
    size_t m_next = 0;
    std::vector<wxString> m_kept;
};
