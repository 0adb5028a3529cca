/*
 * Builds the addresses that the web address search tries; these are plain string functions that
 * share no state. FindWebAddress takes the hosts from WebAddressCandidates and tries each in turn.
 * For the first host that answers, it pings the URL from WebAddressPingUrl, and after each miss it
 * shortens the folder with DropFirstFolder. JoinWebAddress then forms the stored address from the
 * host and the folder that answered.
 */
#include "engine/account/WebAddressSearch.h"

#include "platform/UrlEscaping.h"

namespace
{

// Appends piece with exactly one "/" between it and url.
wxString JoinUrlPath(const wxString& url, const wxString& piece)
{
    if (piece.empty())
        return url;
    if (url.EndsWith("/"))
        return url + (piece.StartsWith("/") ? piece.substr(1) : piece);
    return url + (piece.StartsWith("/") ? piece : "/" + piece);
}

} // namespace

std::vector<wxString> WebAddressCandidates(const wxString& ftpHost)
{
    wxString host = ftpHost;
    const size_t dot = host.find('.');
    // The "ftp" label is dropped in any letter case, so "FTP.example.com" becomes "example.com".
    // "ftpx.example.com" and a host without a dot stay as they are.
    if (dot != wxString::npos && host.substr(0, dot).Lower() == "ftp")
        host = host.substr(dot + 1);
    return {"http://" + host, "http://www." + host, "http://ns." + host};
}

wxString DropFirstFolder(const wxString& folder)
{
    if (folder.empty())
        return wxString();
    // The search starts at index 1, so a leading slash is not taken as the separator. "/www/site"
    // gives "site", "/www" gives an empty folder (which ends the caller's loop), and
    // "public_html/site" gives "site".
    const size_t slash = folder.find('/', 1);
    if (slash == wxString::npos)
        return wxString();
    return folder.substr(slash + 1);
}

wxString WebAddressPingUrl(const wxString& base, const wxString& folder, const wxString& escapedWorkPath,
                           const wxString& pingScriptName)
{
    // The folder is escaped here, the work path arrives already escaped, and the script name is
    // escaped as one component.
    wxString url = JoinUrlPath(base, EscapeUrlPath(folder));
    url = JoinUrlPath(url, escapedWorkPath);
    return JoinUrlPath(url, EscapeUrlComponent(pingScriptName));
}

wxString JoinWebAddress(const wxString& base, const wxString& folder)
{
    // An empty folder gives base + "/", and "site" gives base + "/site".
    if (folder.StartsWith("/"))
        return base + folder;
    return base + "/" + folder;
}
