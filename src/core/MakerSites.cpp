/*
 * Builds the maker-site settings from compiled defaults, overwritten field by field by the
 * system-wide file and then by the user's, each value passing a per-key check first. GetMakerSites
 * also registers the four host fields with the transfer layer; the help site and support address
 * are not registered.
 */
#include "core/MakerSites.h"

#include "transfer/TrustStore.h"

#include <cstdlib>
#include <fstream>

namespace
{

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A host, optionally with ":port" and a path, and nothing that could change
// where a request goes (a login, a query, white space). An "https://" in
// front is accepted and dropped; any other scheme is refused, so a settings
// file cannot make the program speak plain http to the maker.
bool NormaliseHost(const std::string& value, std::string& host)
{
    std::string text = value;
    const std::string https = "https://";
    if (text.compare(0, https.size(), https) == 0)
        text = text.substr(https.size());
    if (text.empty() || text.find("://") != std::string::npos)
        return false;
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text.empty() || text[0] == '/' || text[0] == ':')
        return false;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        c == '.' || c == '-' || c == '_' || c == ':' || c == '/' || c == '~';
        if (!ok)
            return false;
    }
    host = text;
    return true;
}

bool NormaliseSite(const std::string& value, std::string& site)
{
    std::string host;
    const bool hadSlash = !value.empty() && value.back() == '/';
    if (!NormaliseHost(value, host))
        return false;
    site = "https://" + host + (hadSlash || host.find('/') == std::string::npos ? "/" : "");
    return true;
}

bool UsableAddress(const std::string& value)
{
    if (value.empty() || value.size() > 254)
        return false;
    const size_t at = value.find('@');
    // Needs an "@" with something on both sides; "@x" and "x@" are refused.
    if (at == std::string::npos || at == 0 || at + 1 == value.size())
        return false;
    return value.find_first_of(" \t\r\n<>\"'") == std::string::npos;
}

// The host name alone, as the transfer layer compares it.
std::string HostName(const std::string& host)
{
    std::string name = host.substr(0, host.find('/'));
    if (!name.empty() && name[0] == '[')
        return name.substr(1, name.find(']') - 1);
    return name.substr(0, name.find(':'));
}

std::string UserSettingsPath()
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is used; with neither, GetMakerSites reads no
    // user file.
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/tessaly/maker-sites.conf";
    const char* home = getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.config/tessaly/maker-sites.conf";
    return std::string();
}

} // namespace

bool ReadMakerSitesFile(const std::string& path, CMakerSites& sites)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        // The first "=" splits key from value, so a value may itself contain "="; lines without
        // one and unknown keys are ignored, and a later line for the same key wins.
        if (equals == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        std::string host;
        if (key == "download_host" && NormaliseHost(value, host))
            sites.downloadHost = host;
        else if (key == "download_host_fallback" && NormaliseHost(value, host))
            sites.downloadHostFallback = host;
        else if (key == "report_host" && NormaliseHost(value, host))
            sites.reportHost = host;
        else if (key == "report_host_fallback" && NormaliseHost(value, host))
            sites.reportHostFallback = host;
        else if (key == "help_site" && NormaliseSite(value, host))
            sites.helpSite = host;
        else if (key == "support_address" && UsableAddress(value))
            sites.supportAddress = value;
    }
    // True even when no line applied; false only when the file could not be opened.
    return true;
}

CMakerSites GetMakerSites()
{
    CMakerSites sites;
    // The user file is read last, so its values win over the system-wide ones; a missing file
    // leaves the fields unchanged.
    ReadMakerSitesFile("/etc/xdg/tessaly/maker-sites.conf", sites);
    const std::string user = UserSettingsPath();
    if (!user.empty())
        ReadMakerSitesFile(user, sites);
    AddMakerHost(HostName(sites.downloadHost));
    AddMakerHost(HostName(sites.downloadHostFallback));
    AddMakerHost(HostName(sites.reportHost));
    AddMakerHost(HostName(sites.reportHostFallback));
    return sites;
}

std::string MakerSiteUrl(const std::string& host, const std::string& path)
{
    return "https://" + host + path;
}
