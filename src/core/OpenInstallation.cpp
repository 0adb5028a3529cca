/*
 * Opens an installation in stages, stopping at the first failure: the executable must be a regular
 * file and its trailer must read before the descriptor and core are built and checked.
 */
#include "core/OpenInstallation.h"

#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"

#include <sys/stat.h>
#include <wx/intl.h>

// Defined here, where the three owned types are complete, because unique_ptr needs complete types
// to destroy them.
COpenedInstallation::COpenedInstallation() = default;
COpenedInstallation::COpenedInstallation(COpenedInstallation&&) noexcept = default;
COpenedInstallation& COpenedInstallation::operator=(COpenedInstallation&&) noexcept = default;
COpenedInstallation::~COpenedInstallation()
{
    // Releases the core before the package and descriptor are destroyed, independent of member
    // order.
    installer.reset();
}

COpenedInstallation OpenInstallation(const std::string& installerPath, const std::string& programPath,
                                     const std::string& stubVersion1, const std::string& stubVersion2,
                                     const std::string& presetPath)
{
    COpenedInstallation opened;
    struct stat info;
    // stat follows links, so a link to a regular file passes; a missing path, a folder or an empty
    // path all give NOT_FOUND with no package built.
    if (installerPath.empty() || stat(installerPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        opened.failure = EOpenFailure::NOT_FOUND;
        return opened;
    }
    opened.package = std::make_unique<CPackageFile>(installerPath);
    // A failed trailer leaves descriptor and installer null.
    if (!opened.package->ReadTrailer()) {
        opened.failure = EOpenFailure::CORRUPT;
        return opened;
    }
    opened.descriptor = std::make_unique<CPackageDescriptor>();
    opened.installer = std::make_unique<CInstaller>(*opened.descriptor, *opened.package, programPath,
                                                    installerPath, stubVersion1, stubVersion2, presetPath);
    // A package whose sections do not unpack is as damaged as one without
    // its trailer.
    if (!opened.installer->WereLocaleFilesUnpacked())
        opened.failure = EOpenFailure::CORRUPT;
    else if (opened.descriptor->HasDriverMismatch())
        opened.failure = EOpenFailure::DRIVER_MISMATCH;
    return opened;
}

wxString OpenFailureText(EOpenFailure failure, const wxString& installerPath)
{
    switch (failure) {
    case EOpenFailure::NOT_FOUND:
        // An empty path means none was given, hence the hint about the command line.
        if (installerPath.empty())
            return _("Please specify the path of the installation executable on the command line.");
        return wxString::Format(_("Installation file not found at:\n%s"), installerPath);
    case EOpenFailure::CORRUPT:
        return _("This installer appears to be corrupt.") + "\n\n" +
               _("Please contact the provider of this product to obtain a new copy.") + "\n";
    case EOpenFailure::DRIVER_MISMATCH:
        // This message is not passed through the catalogue.
        return "Error: The program was forced to close due to a Driver mismatch";
    case EOpenFailure::NONE:
        break;
    }
    return wxString();
}
