#pragma once
// What an upload needs to replace files without losing them (the steps are
// in state/ReplaceProtocol.h).
//
// A file that may already be on the server goes up under a staging name in
// the work folder's private folder; only when it is complete is the file in
// its place moved into that folder and the new one renamed into its place.
// Whether a file is there is read from the listing each existing folder
// gives when the upload checks it; files in folders the upload made, or
// missing from a listing, go straight up.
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
    // privateFolder: where the protocol's names lie, relative to the account
    // folder like the upload's paths; empty turns the protocol off (files
    // are then overwritten in place, as a server without a work folder
    // needs). tag: a random text that makes the names unguessable and this
    // run's own.
    void SetPrivateFolder(const wxString& privateFolder, const std::string& tag);
    bool Enabled() const { return !m_privateFolder.empty(); }
    const wxString& GetPrivateFolder() const { return m_privateFolder; }

    // The listing of an existing folder (path ends with "/"), as the server
    // sent it. A listing with lines that cannot be read leaves the folder
    // unknown: each of its files is then treated as possibly there.
    void NoteListing(const wxString& folder, const wxString& listing);
    // Whether a file may already be on the server. Only files of folders
    // whose listing was read can be known to be absent; names are compared
    // without case, as a server on a case-insensitive disk would.
    bool MayExist(const wxString& path) const;

    // The private folder is made (or found) once per run; the caller holds
    // the returned lock while it makes it and calls SetPrivateFolderReady
    // on success.
    std::unique_lock<std::mutex> LockPrivateFolder() { return std::unique_lock<std::mutex>(m_folderLock); }
    bool PrivateFolderReady() const { return m_folderReady; }
    void SetPrivateFolderReady() { m_folderReady = true; }

    // A fresh pair of names in the private folder for one file.
    void NextNames(wxString& staging, wxString& kept);

    // What a private folder held before this run touched it: the
    // witnesses of the replacements that earlier attempts left unfinished.
    // Read once per folder, by whichever thread needs them first, with the
    // lock held; Held only after that.
    std::unique_lock<std::mutex> LockWitnesses() { return std::unique_lock<std::mutex>(m_witnessLock); }
    bool WitnessesRead(const wxString& privateFolder) const { return m_witnesses.count(privateFolder) != 0; }
    void SetWitnesses(const wxString& privateFolder, std::set<wxString> names);
    // Whether the private folder held that path.
    bool Held(const wxString& path);

    // The names a listing holds; false when a line could not be read.
    static bool ListingNames(const wxString& listing, std::set<wxString>& names);

  private:
    wxString m_privateFolder;
    std::string m_tag;
    std::mutex m_folderLock;
    bool m_folderReady = false;

    mutable std::mutex m_lock;
    // Per folder, the names of its listing in lower case.
    std::map<wxString, std::set<wxString>> m_listed;
    size_t m_next = 0;

    std::mutex m_witnessLock;
    std::map<wxString, std::set<wxString>> m_witnesses;
};
