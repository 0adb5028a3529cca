/*
 * Builds the maker's error-report addresses from the configured report hosts. Sends a report to
 * the primary endpoint first, and to the fallback once only when the primary does not accept it.
 */
#include "engine/loader/MakerSites.h"

#include "core/Installer.h"
#include "platform/Encoding.h"

namespace
{

const char kReportScript[] = "/kdr/mailer.php";

} // namespace

wxString ReportEndpoint(const CMakerSites& sites)
{
    return FromAnsi(MakerSiteUrl(sites.reportHost, kReportScript));
}

wxString ReportFallbackEndpoint(const CMakerSites& sites)
{
    return FromAnsi(MakerSiteUrl(sites.reportHostFallback, kReportScript));
}

bool SendErrorReportToMaker(CInstaller& installer, const wxString& message, const CReportContact& contact)
{
    const CMakerSites sites = GetMakerSites();
    if (installer.SendErrorReport(ReportEndpoint(sites), message, contact))
        return true;
    return installer.SendErrorReport(ReportFallbackEndpoint(sites), message, contact);
}
