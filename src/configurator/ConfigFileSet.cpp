/*
 * Keeps one record per configuration file in the package descriptor, each holding a working text
 * and the file's extension. States are worked out on each call and not stored. A file is unsaved
 * when its text differs from the descriptor's current content, and configured when that content's
 * MD5 differs from the packaged digest. Methods index the records and the descriptor's lists with
 * the same number, so Resize or Reload has to follow any change to the descriptor's file list.
 */
#include "configurator/ConfigFileSet.h"

#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"

#include <memory>
#include <openssl/evp.h>
#include <wx/intl.h>

// State never returns DOWNLOADING or SAVING; only their texts are given here.
wxString ConfigFileStateText(EConfigFileState state)
{
    switch (state) {
    case EConfigFileState::DOWNLOADING:
        return _("downloading...");
    case EConfigFileState::SAVING:
        return _("saving...");
    case EConfigFileState::UNSAVED:
        return _("unsaved");
    case EConfigFileState::CONFIGURED:
        return _("configured");
    case EConfigFileState::UNCONFIGURED:
        return _("unconfigured");
    }
    return wxString();
}

// The unique_ptr frees the context on every return; a failed context or initialisation gives an
// empty string.
std::string Md5Hex(const std::string& bytes)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
        return std::string();
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return std::string();
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return LowerHex(digest, length);
}

// Example: "conf/app.ini" gives "ini". A dot in a folder name counts too, so "a.d/config" gives
// "d/config".
wxString ConfigFileExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return FromAnsi(path);
    return FromAnsi(path.substr(dot + 1));
}

// Example: "site\conf\db.php" gives "db.php".
wxString ConfigFileItemName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return FromAnsi(slash == std::string::npos ? path : path.substr(slash + 1));
}

CConfigFileSet::CConfigFileSet(const CPackageDescriptor& descriptor) : m_descriptor(descriptor)
{
    Resize();
}

// Refreshes only the extensions. Kept entries keep their texts, new ones start empty, and entries
// past the new count are dropped.
void CConfigFileSet::Resize()
{
    const std::vector<std::string> paths = m_descriptor.GetConfigFiles();
    m_records.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        m_records[i].extension = ConfigFileExtension(paths[i]);
}

void CConfigFileSet::Reload()
{
    Resize();
    for (size_t i = 0; i < m_records.size(); ++i)
        m_records[i].text = ServerText(i);
}

wxString CConfigFileSet::GetItemName(size_t index) const
{
    const std::vector<std::string> paths = m_descriptor.GetConfigFiles();
    return index < paths.size() ? ConfigFileItemName(paths[index]) : wxString();
}

wxString CConfigFileSet::ServerText(size_t index) const
{
    return FromAnsi(m_descriptor.GetConfigContent(index));
}

// Compares against ServerText, so both sides go through the same text conversion.
bool CConfigFileSet::IsUnsaved(size_t index) const
{
    return m_records[index].text != ServerText(index);
}

// A file with no packaged digest is compared against an empty string, so it counts as configured
// unless hashing fails.
bool CConfigFileSet::IsConfigured(size_t index) const
{
    const std::vector<std::string> digests = m_descriptor.GetConfigDigests();
    const std::string packaged = index < digests.size() ? digests[index] : std::string();
    return Md5Hex(m_descriptor.GetConfigContent(index)) != packaged;
}

// Unsaved comes first: an edited file shows as unsaved even when its saved content is configured.
EConfigFileState CConfigFileSet::State(size_t index) const
{
    if (IsUnsaved(index))
        return EConfigFileState::UNSAVED;
    return IsConfigured(index) ? EConfigFileState::CONFIGURED : EConfigFileState::UNCONFIGURED;
}

bool CConfigFileSet::HasUnsavedItems() const
{
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (IsUnsaved(i))
            return true;
    }
    return false;
}

bool CConfigFileSet::AllConfigured() const
{
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (!IsConfigured(i))
            return false;
    }
    return true;
}

// Backslashes become slashes on both sides, so "conf\db.php" finds "conf/db.php". A full path
// match returns at once; otherwise the item name has to be unique. Example: "db.php" with entries
// "a/db.php" and "b/db.php" gives -1.
int CConfigFileSet::Find(const wxString& name) const
{
    const std::vector<std::string> paths = m_descriptor.GetConfigFiles();
    wxString wanted = name;
    wanted.Replace("\\", "/");
    int byItemName = -1;
    int itemNameMatches = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        wxString path = FromAnsi(paths[i]);
        path.Replace("\\", "/");
        if (path == wanted)
            return static_cast<int>(i);
        if (ConfigFileItemName(paths[i]) == wanted) {
            byItemName = static_cast<int>(i);
            ++itemNameMatches;
        }
    }
    return itemNameMatches == 1 ? byItemName : -1;
}
