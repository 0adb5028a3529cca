/*
 * Builds browser addresses from the installer's web address, its package folder and the
 * descriptor's pages, and records a finished configuration. CanLaunch and LaunchAddress both go
 * through UsableWebAddress, so an address with nothing after "://" yields neither.
 * PostInstallAddressAfterSave uses the web address as it stands and adds the locale.
 * RecordProductConfigured asks the file set first and saves only when every file is configured.
 */
#include "configurator/ConfigAddresses.h"

#include "configurator/ConfigFileSet.h"
#include "core/Installer.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/InstallConfig.h"

namespace
{

wxString InPackageFolder(const CInstaller& installer, const wxString& base, const std::string& page)
{
    wxString address = base;
    if (!installer.GetPackageFolderName().empty())
        address += installer.GetPackageFolderName() + "/";
    return address + FromAnsi(page);
}

} // namespace

wxString UsableWebAddress(const CInstaller& installer)
{
    const wxString address = installer.GetWebAddress();
    const size_t scheme = address.find("://");
    if (scheme == wxString::npos || scheme + 3 >= address.length())
        return wxString();
    return address;
}

bool CanLaunch(const CInstaller& installer)
{
    return !installer.GetDescriptor().GetLaunchPage().empty() && installer.UsesWebServer() &&
           !UsableWebAddress(installer).empty();
}

wxString LaunchAddress(const CInstaller& installer)
{
    const wxString base = UsableWebAddress(installer);
    if (base.empty())
        return wxString();
    return InPackageFolder(installer, base, installer.GetDescriptor().GetLaunchPage());
}

wxString PostInstallAddressAfterSave(const CInstaller& installer)
{
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    if (descriptor.GetPostInstallPage().empty() || !descriptor.IsPostInstallInteractive() ||
        !descriptor.IsPostInstallAfterConfig() || !installer.UsesWebServer())
        return wxString();
    wxString address = InPackageFolder(installer, installer.GetWebAddress(), descriptor.GetPostInstallPage());
    const wxString locale = installer.GetLocaleCode();
    // Only the locale is escaped; the folder and page go in as they are.
    if (!locale.empty())
        address += "?locale=" + EscapeUrlComponent(locale);
    return address;
}

bool RecordProductConfigured(CInstaller& installer, const CConfigFileSet& files)
{
    if (!files.AllConfigured())
        return false;
    // The step is set before the save, so it stays set on the installer even when the save fails.
    installer.SetStep(STEP_PRODUCT_CONFIGURED, true);
    CInstallConfig config(installer, installer.GetDescriptor());
    const bool saved = config.Save();
    installer.Log(saved ? "The installation is recorded as configured.\n"
                        : "The configured installation could not be recorded.\n");
    return saved;
}
