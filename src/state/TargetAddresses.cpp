// The addresses composed from a target: the web base with the web login, the
// helper script, the configuration test file, the web host and the loader
// wizard page.
#include "state/Target.h"

#include "platform/UrlEscaping.h"

namespace
{

const wxString kSchemeSeparator = "://";

} // namespace

wxString CTarget::GetWebAddressWithLogin() const
{
    if (m_webUserName.empty())
        return m_webAddress;
    size_t separator = m_webAddress.find(kSchemeSeparator);
    if (separator == wxString::npos)
        return wxString();
    size_t restStart = separator + kSchemeSeparator.length();
    if (restStart >= m_webAddress.length())
        return wxString();

    wxString scheme = m_webAddress.substr(0, separator);
    wxString rest = m_webAddress.substr(restStart);
    // The host and port stay as they are: escaping would turn the ":" of
    // "host:8080" into "%3A" and the address into another host name.
    size_t slash = rest.find('/');
    wxString authority = slash == wxString::npos ? rest : rest.substr(0, slash);
    wxString path = slash == wxString::npos ? wxString() : "/" + EscapeUrlPath(rest.substr(slash + 1));
    return scheme + kSchemeSeparator + EscapeUrlComponent(m_webUserName) + ":" +
           EscapeUrlComponent(m_webPassword) + "@" + authority + path;
}

wxString CTarget::GetHelperScriptUrl() const
{
    return GetWebAddressWithLogin() + EscapeUrlPath(m_workFolderPath) + "/" +
           EscapeUrlPath(m_helperScriptName);
}

wxString CTarget::GetConfigTestUrl() const
{
    return GetWebAddressWithLogin() + EscapeUrlPath(m_workFolderPath) + "/" +
           EscapeUrlPath(m_configTestFileName);
}

wxString CTarget::GetWebHost() const
{
    size_t separator = m_webAddress.find(kSchemeSeparator);
    if (separator == wxString::npos)
        return wxString();
    size_t start = separator + kSchemeSeparator.length();
    size_t slash = m_webAddress.find('/', start);
    if (slash == wxString::npos)
        return m_webAddress.substr(start);
    return m_webAddress.substr(start, slash - start);
}

wxString CTarget::GetLoaderWizardUrl() const
{
    wxString url = GetWebAddressWithLogin();
    // The package folder name is escaped like every other path piece: the
    // page is opened in the user's browser, where a "#" or "?" in the name
    // would cut the address short.
    wxString folder = EscapeUrlPath(m_packageFolderName);
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    url += folder;
    return url + "quarvel/loader-wizard.php";
}
