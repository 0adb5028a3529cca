// The program's own translations: the "driver" catalogs that loading the
// descriptor wrote to <program folder>/locale/<language>/LC_MESSAGES/.
#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"
#include "startup/DriverApp.h"

#include <wx/log.h>

bool Driver_App::LoadDriverCatalog(const std::string& programFolder)
{
    wxLocale::AddCatalogLookupPathPrefix(FromAnsi(programFolder + "locale"));
    return m_locale && m_locale->AddCatalog("driver");
}

bool Driver_App::SetUpTranslations(const CPackageDescriptor& descriptor, const std::string& programFolder)
{
    // A system language without a matching system locale is normal here (the
    // catalogs come from the package); the framework's complaint about it
    // would pop up as a box at exit.
    wxLogNull quiet;

    delete m_locale;
    m_locale = new wxLocale(wxLANGUAGE_DEFAULT, wxLOCALE_LOAD_DEFAULT);
    if (LoadDriverCatalog(programFolder))
        return true;

    wxString language = FromAnsi(descriptor.GetDefaultLanguage());
    if (language.empty())
        return false;
    const wxLanguageInfo* info = wxLocale::FindLanguageInfo(language);
    if (!info)
        return false;
    delete m_locale;
    m_locale = new wxLocale();
    m_locale->Init(language, language, info->CanonicalName, true);
    return LoadDriverCatalog(programFolder);
}
