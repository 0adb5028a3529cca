#pragma once
// What the upload created, with the modes it asked for, and what the server
// made of them. A server gives every new file (and every new folder) the
// same mode, or over SFTP the asked mode less its umask; one listing of a
// folder the upload filled shows it. An item created by this run whose
// wanted permission is what the server gave such items already has it, and
// needs no permission command.
#include "transfer/UploadWorkItem.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <wx/string.h>

class CCurlManager;

class CCreatedModes
{
  public:
    // sftp: the server honours the asked mode (less a umask); FTP asks none.
    explicit CCreatedModes(bool sftp = false) : m_sftp(sftp) {}

    // The upload created the item at path (folders end with "/"), asking for
    // the mode requested (-1: libcurl's default, 0644 or 0755).
    void NoteCreated(const wxString& path, int requested);
    bool WasCreated(const wxString& path) const { return m_requested.count(path) != 0; }
    bool Empty() const { return m_requested.empty(); }

    // The folders (at most two) whose listing shows a new file and a new
    // folder: one that holds both, else one for each.
    std::vector<wxString> FoldersToList(const std::vector<CUploadWorkItem>& items) const;
    // Reads one listing of folder (a path as in the items, ending with "/").
    void LearnFromListing(const wxString& folder, const wxString& listing);
    // Lists FoldersToList below folderUrl; false when no listing was read.
    bool Learn(CCurlManager& session, const wxString& folderUrl, const std::vector<CUploadWorkItem>& items);

    // True when the item was created by this run and the server is known to
    // give such an item the mode permission (octal text) names.
    bool AlreadyHas(const CUploadWorkItem& item, const wxString& permission) const;
    // "files 644, folders 755" for the log; "unknown" for what was not seen.
    wxString Describe() const;

    // One ls-style listing line: the name, whether it is a folder, and the
    // mode with its set-id and sticky bits. False for other lines.
    static bool ParseModeLine(const std::string& line, std::string& name, bool& folder, int& mode);

  private:
    int RequestedKey(const wxString& path, bool folder) const;

    bool m_sftp;
    std::map<wxString, int> m_requested;
    // (folder?, asked mode or -1) -> the modes seen for such items.
    std::map<std::pair<bool, int>, std::set<int>> m_seen;
};
