/*
 * Keeps, for one upload run, which names each checked server folder listed and which names each
 * private folder held, and hands out numbered staging and kept names. NoteListing reads a listing
 * through ListingNames and UnixListingName into a lower-cased name set per folder, which MayExist
 * consults. SetWitnesses and Held do the same for private folders, keyed by the folder path
 * without its trailing slash. Listed names and the counter are guarded by m_lock, witnesses by
 * m_witnessLock.
 */
#include "transfer/ReplacedFiles.h"

#include "state/ReplaceProtocol.h"

#include <wx/wxcrt.h>

namespace
{

// Keeps the trailing slash, so "a/b.txt" gives "a/", the form of the folder keys NoteListing is
// given; a path without "/" gives the empty folder.
wxString FolderOf(const wxString& path)
{
    const size_t slash = path.rfind('/');
    return slash == wxString::npos ? wxString() : path.substr(0, slash + 1);
}

wxString NameOf(const wxString& path)
{
    const size_t slash = path.rfind('/');
    return slash == wxString::npos ? path : path.substr(slash + 1);
}

// "-rw-r--r-- 1 owner group size month day time-or-year name": the name is
// what follows the eighth field and one blank, and may hold blanks itself.
bool UnixListingName(const wxString& line, wxString& name)
{
    size_t pos = 0;
    wxString type;
    // Reads fields 0 to 7 (type, links, owner, group, size, month, day, time or year); pos ends
    // right after the eighth, on the blank before the name.
    for (int field = 0; field < 8; ++field) {
        while (pos < line.size() && wxIsspace(line[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < line.size() && !wxIsspace(line[pos]))
            ++pos;
        if (start == pos)
            return false;
        if (field == 0)
            type = line.substr(start, pos - start);
    }
    if (type.size() < 10 || type.size() > 11 || wxString("-dlcbps").find(type[0]) == wxString::npos)
        return false;
    if (pos >= line.size())
        return false;
    // Only one blank is skipped, so leading blanks of the name itself are kept; a line with
    // nothing after the eighth field was already turned away above.
    name = line.substr(pos + 1);
    if (type[0] == 'l') {
        const size_t arrow = name.find(" -> ");
        if (arrow != wxString::npos)
            name = name.substr(0, arrow);
    }
    return !name.empty();
}

} // namespace

void CReplacedFiles::SetPrivateFolder(const wxString& privateFolder, const std::string& tag)
{
    m_privateFolder = privateFolder;
    m_tag = tag;
}

bool CReplacedFiles::ListingNames(const wxString& listing, std::set<wxString>& names)
{
    bool readable = true;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == wxString::npos)
            end = listing.size();
        wxString line = listing.substr(start, end - start);
        start = end + 1;
        if (line.EndsWith("\r"))
            line.RemoveLast();
        // A "total N" summary line names no file and must not mark the listing unreadable.
        if (line.empty() || line.StartsWith("total "))
            continue;
        wxString name;
        if (UnixListingName(line, name))
            names.insert(name);
        else
            readable = false;
    }
    return readable;
}

void CReplacedFiles::NoteListing(const wxString& folder, const wxString& listing)
{
    std::set<wxString> names;
    // Nothing is recorded, so MayExist keeps answering true for every file of this folder.
    if (!ListingNames(listing, names))
        return;
    std::set<wxString> folded;
    for (const wxString& name : names)
        folded.insert(name.Lower());
    std::lock_guard<std::mutex> lock(m_lock);
    m_listed[folder] = std::move(folded);
}

bool CReplacedFiles::MayExist(const wxString& path) const
{
    const wxString name = NameOf(path);
    // Many servers leave dot files out of a plain listing.
    if (name.StartsWith("."))
        return true;
    std::lock_guard<std::mutex> lock(m_lock);
    const auto listed = m_listed.find(FolderOf(path));
    if (listed == m_listed.end())
        return true;
    // A listed folder holds the file only if its lower-cased name was listed, e.g. "Index.HTML"
    // matches a listed "index.html".
    return listed->second.count(name.Lower()) != 0;
}

void CReplacedFiles::NextNames(wxString& staging, wxString& kept)
{
    size_t number;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Numbers start at 1 and never repeat within the run; m_privateFolder and m_tag are read
        // unlocked, so SetPrivateFolder comes before this is called.
        number = ++m_next;
    }
    staging = m_privateFolder + "/" + StagingName(m_tag, number);
    kept = m_privateFolder + "/" + KeptName(m_tag, number);
}

void CReplacedFiles::SetWitnesses(const wxString& privateFolder, std::set<wxString> names)
{
    // Takes no lock itself: the caller holds the lock from LockWitnesses.
    m_witnesses[privateFolder] = std::move(names);
}

bool CReplacedFiles::Held(const wxString& path)
{
    wxString folder = FolderOf(path);
    // Witness keys have no trailing slash, so "p/x" looks up "p"; the name is then compared with
    // its case, unlike in MayExist.
    if (folder.EndsWith("/"))
        folder.RemoveLast();
    std::lock_guard<std::mutex> lock(m_witnessLock);
    const auto listed = m_witnesses.find(folder);
    return listed != m_witnesses.end() && listed->second.count(NameOf(path)) != 0;
}
