#pragma once
// Addresses of the maker's own sites: the download hosts that serve the
// loader controller and loader archives, the report hosts of the error
// report, the help site used when a package names none, and the support
// address shown when a report cannot be sent.
//
// Compiled-in defaults, overridden line by line ("key = value", "#" starts a
// comment) by /etc/xdg/tessaly/maker-sites.conf and then by
// $XDG_CONFIG_HOME/tessaly/maker-sites.conf (~/.config when unset). Keys:
// download_host, download_host_fallback, report_host, report_host_fallback,
// help_site, support_address. Hosts are names (with ":port" and a path
// allowed); every address built from them is https. A value that is not
// usable keeps the previous one.
#include <string>

// Help pages; a package may name its own help site instead.
inline constexpr const char* kMakerHelpSite = "https://help.quarvel.com/tessaly/";

struct CMakerSites {
    std::string downloadHost = "downloads.quarvel.com";
    std::string downloadHostFallback = "downloads2.quarvel.com";
    // The report endpoint lives on the download hosts unless configured.
    std::string reportHost = "downloads.quarvel.com";
    std::string reportHostFallback = "downloads2.quarvel.com";
    std::string helpSite = kMakerHelpSite;
    std::string supportAddress = "support@quarvel.com";
};

// The settings as the files say now (read on every call, so a changed file
// counts at once). Registers the hosts with the transfer layer as the
// maker's, so that a certificate problem there is never offered for trust.
CMakerSites GetMakerSites();

// Reads one settings file over sites; false when it cannot be read.
bool ReadMakerSitesFile(const std::string& path, CMakerSites& sites);

// "https://" + host + path; path starts with "/".
std::string MakerSiteUrl(const std::string& host, const std::string& path);
