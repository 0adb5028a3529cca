// Addresses of the help pages: the package's help site or the maker's, with
// the page and what the help needs to know about this installation.
#include "core/Installer.h"
#include "core/MakerSites.h"
#include "core/UrlEscaping.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"

namespace
{

const char* PageKey(int page)
{
    switch (page) {
    case HELP_INTRO:
        return "intro";
    case HELP_LICENSE:
        return "license";
    case HELP_INTRO_FILE:
        return "introfile";
    case HELP_LOCAL_REMOTE:
        return "localremote";
    case HELP_LOCAL:
        return "loc";
    case HELP_FTP:
        return "ftp";
    case HELP_HTTP:
        return "http";
    case HELP_REVIEW:
        return "review";
    case HELP_ACTIONS:
        return "actions";
    case HELP_DONE:
        return "done";
    case HELP_CONFIGURE:
        return "configure";
    default:
        return nullptr;
    }
}

std::string UpToFirstSpace(const std::string& text)
{
    return text.substr(0, text.find(' '));
}

} // namespace

wxString CInstaller::GetHelpUrl(int page) const
{
    std::string url = m_descriptor.GetHelpSiteAddress();
    if (url.empty())
        url = GetMakerSites().helpSite;

    const char* key = PageKey(page);
    if (!key)
        return FromAnsi(url);

    url += "?page=";
    url += key;
    url += "&version=" + EscapeUrlComponent(UpToFirstSpace(m_descriptor.GetPackagerVersion()));
    url += "&type=";
    url += m_remote ? "remote" : "local";
    std::string locale = ToAnsi(GetLocaleCode());
    if (!locale.empty())
        url += "&locale=" + EscapeUrlComponent(locale);
    if (!m_descriptor.GetNotes().name.empty())
        url += "&introfile=0";
    if (!m_descriptor.GetLicence().name.empty())
        url += "&license=0";
    if (page == HELP_HTTP) {
        const CAccountRecord& account = GetAccountRecord();
        url += "&ftp_host=" + EscapeUrlComponent(ToAnsi(account.host));
        url += "&ftp_dir=" + EscapeUrlComponent(ToAnsi(account.remoteFolder));
    }
    return FromAnsi(url);
}
