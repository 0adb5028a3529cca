/*
 * Learns which permission modes the server really gives to items that WasCreated accepts, so
 * permission commands need not be sent for items that already have the mode. FoldersToList picks
 * at most two created folders to list, and Learn fetches their listings. LearnFromListing parses
 * each line and files the mode under the item's kind and its request key, which on SFTP comes from
 * NoteCreated. AlreadyHas then answers true only when all listed items sharing that kind and key
 * showed one mode equal to the wanted one. Describe sums up what was seen.
 */
#include "engine/package/CreatedModes.h"

#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/CurlManager.h"
#include "transfer/FTPThreadPool.h"

#include <cctype>

namespace
{

// libcurl's modes for new SFTP items when none is asked for.
const int kDefaultFileMode = 0644;
const int kDefaultFolderMode = 0755;

// "rwxr-sr-t" as 02755 | 01000: each triple's execute letter also carries
// the set-user-id, set-group-id or sticky bit.
bool ParsePermissionLetters(const std::string& letters, int& mode)
{
    if (letters.size() != 9)
        return false;
    mode = 0;
    for (int triple = 0; triple < 3; ++triple) {
        const char r = letters[triple * 3];
        const char w = letters[triple * 3 + 1];
        const char x = letters[triple * 3 + 2];
        // The owner triple shifts by 6, the group by 3 and the other by 0. Their special bits are
        // 04000, 02000 and 01000.
        const int shift = (2 - triple) * 3;
        if (r == 'r')
            mode |= 4 << shift;
        else if (r != '-')
            return false;
        if (w == 'w')
            mode |= 2 << shift;
        else if (w != '-')
            return false;
        const char special = triple == 2 ? 't' : 's';
        const int specialBit = 04000 >> triple;
        if (x == 'x') {
            mode |= 1 << shift;
        } else if (x == special) {
            mode |= (1 << shift) | specialBit;
        } else if (x == toupper(special)) {
            mode |= specialBit;
        } else if (x != '-') {
            return false;
        }
    }
    return true;
}

} // namespace

// Example: "drwxr-xr-x 2 u g 4096 Jan 1 12:00 quarvel" gives the folder "quarvel" with mode 0755.
// A "total" line fails for lack of eight fields.
bool CCreatedModes::ParseModeLine(const std::string& line, std::string& name, bool& folder, int& mode)
{
    // type+permissions, links, owner, group, size, month, day, time or year,
    // then the name, which may hold blanks.
    size_t pos = 0;
    std::string fields[8];
    for (std::string& field : fields) {
        while (pos < line.size() && isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        const size_t start = pos;
        while (pos < line.size() && !isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        if (start == pos)
            return false;
        field = line.substr(start, pos - start);
    }
    // A line that ends right after the eighth field has no name and is refused.
    if (pos >= line.size())
        return false;
    // Only one separator is skipped, so further leading blanks stay part of the name.
    ++pos;
    name = line.substr(pos);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    const std::string& type = fields[0];
    // A tenth letter may follow for an ACL ("+") or a security context (".").
    if (type.size() < 10 || type.size() > 11 || (type[0] != '-' && type[0] != 'd'))
        return false;
    // A name must point at one item inside the listed folder, not at the folder, its parent or
    // anything deeper.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    folder = type[0] == 'd';
    return ParsePermissionLetters(type.substr(1, 9), mode);
}

void CCreatedModes::NoteCreated(const wxString& path, int requested)
{
    // A later call for the same path replaces the earlier request.
    m_requested[path] = requested;
}

// Off SFTP every item shares the key -1. On SFTP the noted request is the key, or libcurl's
// default when none or a negative one was noted.
int CCreatedModes::RequestedKey(const wxString& path, bool folder) const
{
    if (!m_sftp)
        return -1;
    const auto found = m_requested.find(path);
    const int asked = found == m_requested.end() ? -1 : found->second;
    if (asked >= 0)
        return asked;
    return folder ? kDefaultFolderMode : kDefaultFileMode;
}

// Returns one created folder when it holds both a created file and a created folder. Otherwise it
// returns the first holding a file and the first holding a folder, which are then different. When
// none qualifies, the result is empty.
std::vector<wxString> CCreatedModes::FoldersToList(const std::vector<CUploadWorkItem>& items) const
{
    // Per created folder: holds a created file, holds a created folder.
    std::map<wxString, std::pair<bool, bool>> contents;
    std::vector<wxString> order;
    for (const CUploadWorkItem& item : items) {
        if (!WasCreated(item.path))
            continue;
        wxString parent = item.path;
        // The trailing '/' of a folder item is dropped so its parent is found: "a/b/" gives "a/".
        if (parent.EndsWith("/"))
            parent.RemoveLast();
        const size_t slash = parent.rfind('/');
        if (slash == wxString::npos)
            continue;
        parent = parent.substr(0, slash + 1);
        if (!WasCreated(parent))
            continue;
        auto inserted = contents.insert({parent, {false, false}});
        if (inserted.second)
            order.push_back(parent);
        (item.IsFolder() ? inserted.first->second.second : inserted.first->second.first) = true;
    }
    wxString withFile;
    wxString withFolder;
    for (const wxString& folder : order) {
        const std::pair<bool, bool>& holds = contents[folder];
        if (holds.first && holds.second)
            return {folder};
        if (holds.first && withFile.empty())
            withFile = folder;
        if (holds.second && withFolder.empty())
            withFolder = folder;
    }
    std::vector<wxString> folders;
    if (!withFile.empty())
        folders.push_back(withFile);
    if (!withFolder.empty())
        folders.push_back(withFolder);
    return folders;
}

// Lines that ParseModeLine refuses are skipped. The folder ends with '/' as FoldersToList returns
// it, and folder names get one so they match created folder paths.
void CCreatedModes::LearnFromListing(const wxString& folder, const wxString& listing)
{
    const std::string text = ToAnsi(listing);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string name;
        bool isFolder = false;
        int mode = 0;
        if (!ParseModeLine(line, name, isFolder, mode))
            continue;
        const wxString path = folder + FromAnsi(name) + (isFolder ? "/" : "");
        if (!WasCreated(path))
            continue;
        m_seen[{isFolder, RequestedKey(path, isFolder)}].insert(mode);
    }
}

// True when at least one listing was read; a folder whose fetch fails is passed over.
bool CCreatedModes::Learn(CCurlManager& session, const wxString& folderUrl,
                          const std::vector<CUploadWorkItem>& items)
{
    bool read = false;
    for (const wxString& folder : FoldersToList(items)) {
        wxString listing;
        if (session.Fetch(folderUrl + EscapeUrlPath(folder), listing, -1, true) != 0)
            continue;
        LearnFromListing(folder, listing);
        read = true;
    }
    return read;
}

bool CCreatedModes::AlreadyHas(const CUploadWorkItem& item, const wxString& permission) const
{
    if (!WasCreated(item.path))
        return false;
    // A wanted mode that ParseModeText cannot read never counts as present.
    const int wanted = ParseModeText(permission);
    if (wanted < 0)
        return false;
    const bool folder = item.IsFolder();
    const auto seen = m_seen.find({folder, RequestedKey(item.path, folder)});
    // Items asked for alike that came out differently: the server's rule is
    // not this simple, so every such item gets its command.
    return seen != m_seen.end() && seen->second.size() == 1 && *seen->second.begin() == wanted;
}

// Example: files seen with 0644 and folders with 0755 give "files 644, folders 755". On SFTP each
// mode follows its request key, as in "644->664". A kind with nothing seen reads "unknown".
wxString CCreatedModes::Describe() const
{
    wxString files;
    wxString folders;
    for (const auto& entry : m_seen) {
        wxString& text = entry.first.first ? folders : files;
        for (int mode : entry.second) {
            if (!text.empty())
                text += " ";
            if (m_sftp)
                text += wxString::Format("%03o->", entry.first.second);
            text += wxString::Format("%03o", mode);
        }
    }
    return "files " + (files.empty() ? wxString("unknown") : files) + ", folders " +
           (folders.empty() ? wxString("unknown") : folders);
}
