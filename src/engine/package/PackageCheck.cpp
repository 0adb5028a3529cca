/*
 * Checks the package's payload before anything is installed from it. CheckPackagePayload reads the
 * whole payload section, and CheckPackageHeaders checks only the ZIP directory. Both take the
 * payload kind and byte range from the installer's package file. On failure, each hands the
 * English reason to ReportDamagedPackage, which logs it and reports it as an error of the caller's
 * step.
 */
#include "engine/package/PackageCheck.h"

#include "core/Installer.h"
#include "engine/workers/TaskContext.h"
#include "package/ArchiveCheck.h"
#include "package/PackageFile.h"
#include "platform/Encoding.h"

#include <string>
#include <wx/filename.h>
#include <wx/intl.h>

bool CheckPackagePayload(CTaskContext& context, int step)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageFile& package = installer.GetPackageFile();
    std::string reason;
    // The payload is the byte range starting at GetPayloadStart with GetPayloadLength bytes of the
    // package file; reason is only read when the check fails.
    if (CheckArchiveSection(installer.GetPayloadKind(), package.GetPath(), package.GetPayloadStart(),
                            package.GetPayloadLength(), reason))
        return true;
    ReportDamagedPackage(context, step, reason);
    return false;
}

bool CheckPackageHeaders(CTaskContext& context, int step)
{
    CInstaller& installer = context.GetInstaller();
    // Any payload kind other than 2 (the kind the upload opens as a ZIP archive) has no directory
    // to check, so it counts as sound.
    if (installer.GetPayloadKind() != 2)
        return true;
    const CPackageFile& package = installer.GetPackageFile();
    std::string reason;
    if (CheckZipDirectorySection(package.GetPath(), package.GetPayloadStart(), package.GetPayloadLength(),
                                 reason))
        return true;
    ReportDamagedPackage(context, step, reason);
    return false;
}

void ReportDamagedPackage(CTaskContext& context, int step, const std::string& reason)
{
    CInstaller& installer = context.GetInstaller();
    const CPackageFile& package = installer.GetPackageFile();
    // The full path goes into the log, while the user's message shows only the file name taken
    // from it by wxFileName.
    const wxString path = FromAnsi(package.GetPath());
    installer.Log("The package is damaged: " + path + ": " + FromAnsi(reason) + "\n");
    const wxString message =
        wxString::Format(wxGetTranslation("The package %s is damaged (%s).\nNothing was installed from it; "
                                          "please get a new copy of the installer."),
                         wxFileName(path).GetFullName(), FromAnsi(reason));
    // kDamagedPackageCode sets this report apart from the -1 code that the upload's other errors
    // use.
    context.ReportError(step, message, false, false, kDamagedPackageCode);
}
