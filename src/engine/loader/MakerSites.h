#pragma once
// The maker's sites as the engine and the front ends use them. The settings
// themselves (compiled defaults, maker-sites.conf) live in core/MakerSites.h,
// below the installer core, which needs the help site.
#include "core/MakerSites.h"

#include <wx/string.h>

class CInstaller;
struct CReportContact;

// "https://" + report host + "/kdr/mailer.php", and the same on the fallback
// report host.
wxString ReportEndpoint(const CMakerSites& sites);
wxString ReportFallbackEndpoint(const CMakerSites& sites);

// The error report as the error dialog sends it: to the primary endpoint,
// and once more to the fallback when that fails. True when one accepted it.
bool SendErrorReportToMaker(CInstaller& installer, const wxString& message, const CReportContact& contact);
