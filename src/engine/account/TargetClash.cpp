// Whether the upload folder already holds an installation: the package folder
// exists there, or, for a package without a folder of its own, the upload
// folder has sub-folders. Only folders count; the listing parser reports no
// files.
#include "core/Installer.h"
#include "engine/account/AccountTest.h"
#include "transfer/CurlManager.h"
#include "transfer/ListingParser.h"

bool CAccountTest::TargetIsFree(CCurlManager& session)
{
    const wxString packageFolder = m_installer.GetPackageFolderName();
    if (session.DirectoryExists(AccountFolderUrl(), packageFolder, true) != 0)
        return true;

    wxString listing;
    if (!ListAccountFolder(session, listing))
        return true;

    std::vector<CListingEntry> entries = ParseListing(listing);
    size_t left = 0;
    for (const CListingEntry& entry : entries) {
        if (entry.name == "." || entry.name == "..")
            continue;
        ++left;
        if (!packageFolder.empty() && entry.name == packageFolder)
            return false;
    }
    if (packageFolder.empty())
        return left == 0;
    return true;
}

// The listing needs a data connection, so it goes through the same mode
// fallback as the test upload.
bool CAccountTest::ListAccountFolder(CCurlManager& session, wxString& listing)
{
    const wxString url = AccountFolderUrl();
    CCurlManager::SetActiveMode(false);
    if (session.Fetch(url, listing, -1, true) == 0)
        return true;

    m_installer.Log("FTP test listing: Unable to connect. Firewall problem? Switching mode\n");
    CCurlManager::SetActiveMode(true);
    if (session.Fetch(url, listing, -1, true) == 0)
        return true;

    m_installer.Log("FTP test listing: Unable to connect. Increasing timeout, switching mode\n");
    session.SetConnectTimeout(15);
    CCurlManager::SetActiveMode(false);
    if (session.Fetch(url, listing, -1, true) == 0)
        return true;

    m_installer.Log("FTP test listing: Switching mode again, last try.\n");
    CCurlManager::SetActiveMode(true);
    if (session.Fetch(url, listing, -1, true) == 0)
        return true;

    m_installer.Log("FTP Browser: Unable to connect in either active or passive mode.\n");
    return false;
}
