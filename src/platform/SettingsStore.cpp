#include "platform/SettingsStore.h"

#include <cstdlib>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

namespace
{

// File names are limited to 255 bytes; ".conf" and some room stay free.
const size_t kMaxComponentBytes = 200;

bool IsPlainCharacter(wxUniChar c, bool first)
{
    if (c.GetValue() < 0x20 || c.GetValue() >= 0x7F)
        return false;
    if (c == '/' || c == '\\' || c == '%')
        return false;
    if (first && c == '.')
        return false;
    return true;
}

wxString EscapeCharacter(wxUniChar c)
{
    wxString text(c);
    wxScopedCharBuffer utf8 = text.utf8_str();
    wxString escaped;
    if (utf8.length() == 0)
        return "%3F";
    for (size_t i = 0; i < utf8.length(); ++i)
        escaped += wxString::Format("%%%02X", static_cast<unsigned char>(utf8.data()[i]));
    return escaped;
}

wxString JoinPath(const wxString& folder, const wxString& relative)
{
    if (folder.EndsWith("/"))
        return folder + relative;
    return folder + "/" + relative;
}

wxString PickSystemFile(const wxString& relative)
{
    std::vector<wxString> folders = CSettingsStore::SystemConfigFolders();
    for (const wxString& folder : folders) {
        wxString candidate = JoinPath(folder, relative);
        if (wxFileName::FileExists(candidate))
            return candidate;
    }
    return JoinPath(folders.front(), relative);
}

wxString ApplicationName(const std::vector<wxString>& application)
{
    wxString name;
    for (const wxString& part : application) {
        if (!name.empty())
            name += "/";
        name += part;
    }
    return name;
}

} // namespace

wxString CSettingsStore::EscapePathComponent(const wxString& text)
{
    if (text.empty())
        return "%";
    wxString escaped;
    bool first = true;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        wxUniChar c = *it;
        wxString piece = IsPlainCharacter(c, first) ? wxString(c) : EscapeCharacter(c);
        if (escaped.length() + piece.length() > kMaxComponentBytes)
            break;
        escaped += piece;
        first = false;
    }
    return escaped;
}

wxString CSettingsStore::RelativeFilePath(const wxString& vendor, const std::vector<wxString>& application)
{
    wxString path = EscapePathComponent(vendor);
    for (size_t i = 0; i < application.size(); ++i) {
        path += "/";
        path += EscapePathComponent(application[i]);
    }
    return path + ".conf";
}

wxString CSettingsStore::UserConfigFolder()
{
    wxString configHome;
    if (wxGetEnv("XDG_CONFIG_HOME", &configHome) && configHome.StartsWith("/"))
        return configHome;
    return JoinPath(wxGetHomeDir(), ".config");
}

std::vector<wxString> CSettingsStore::SystemConfigFolders()
{
    std::vector<wxString> folders;
    wxString configDirs;
    if (wxGetEnv("XDG_CONFIG_DIRS", &configDirs)) {
        wxStringTokenizer tokens(configDirs, ":", wxTOKEN_STRTOK);
        while (tokens.HasMoreTokens()) {
            wxString folder = tokens.GetNextToken();
            // Relative entries are invalid and ignored.
            if (folder.StartsWith("/"))
                folders.push_back(folder);
        }
    }
    if (folders.empty())
        folders.push_back("/etc/xdg");
    return folders;
}

CSettingsStore::CSettingsStore(const wxString& vendor, const std::vector<wxString>& application)
    : CSettingsStore(ApplicationName(application),
                     JoinPath(UserConfigFolder(), RelativeFilePath(vendor, application)),
                     PickSystemFile(RelativeFilePath(vendor, application)))
{
    SetVendorName(vendor);
}

CSettingsStore::CSettingsStore(const wxString& appName, const wxString& userFile, const wxString& systemFile)
    : wxFileConfig(appName, wxEmptyString, userFile, systemFile,
                   // The paths are absolute already; this also keeps the
                   // toolkit from asking for the application's standard
                   // folders, which needs an application object.
                   wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE | wxCONFIG_USE_RELATIVE_PATH),
      m_userFile(userFile), m_systemFile(systemFile)
{
    // Stored folders and addresses are taken as written: "$HOME" in a
    // folder name must not turn into another folder when read back.
    SetExpandEnvVars(false);
    // Host and user names are nobody else's business.
    SetUmask(0077);
    // The base class would write from its destructor without creating the
    // folders first; ours does the writing.
    DisableAutoSave();
}

CSettingsStore::~CSettingsStore()
{
    Flush();
}

bool CSettingsStore::Flush(bool currentOnly)
{
    // The caller reports a failure in its own words; the toolkit's log
    // message would pop up a second, technical one.
    wxLogNull quiet;
    wxFileName file(m_userFile);
    if (!wxFileName::DirExists(file.GetPath())) {
        bool made = wxFileName::Mkdir(file.GetPath(), 0700, wxPATH_MKDIR_FULL);
        if (!made)
            return false;
    }
    return wxFileConfig::Flush(currentOnly);
}

bool CSettingsStore::IsUserGroup(const wxString& group) const
{
    wxLogNull quiet;
    wxFileConfig userOnly(wxEmptyString, wxEmptyString, m_userFile, wxEmptyString,
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
    userOnly.DisableAutoSave();
    return userOnly.HasGroup(group);
}
