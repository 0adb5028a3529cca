// The installation log of CInstaller: one file per run in the parent of the
// program's folder, opened while the core is built.
#include "core/Installer.h"
#include "core/LogFiles.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/PasswordMask.h"

#include <ctime>
#include <string>

namespace
{

const char* YesNo(bool flag)
{
    return flag ? "yes" : "no";
}

} // namespace

void CInstaller::OpenLog()
{
    // A single time stamp serves both the removal of old logs and the new file's name.
    time_t now = time(nullptr);
    DeleteOldLogs(m_logFolder, now);
    m_transactions.OpenLog(m_logFolder + LogFileName(now));
}

void CInstaller::Log(const wxString& text)
{
    // Wide text is converted to the system encoding and then passes through LogText, so both entry
    // points are masked the same way.
    LogText(ToAnsi(text));
}

void CInstaller::LogText(const std::string& text)
{
    m_transactions.Log(MaskPasswords(text));
}

std::string CInstaller::MaskPasswords(const std::string& text) const
{
    // The account password and the web password are each passed to MaskSecret in turn, on a copy
    // of the text.
    std::string masked = text;
    MaskSecret(masked, ToAnsi(GetAccountRecord().password));
    MaskSecret(masked, ToAnsi(m_webPassword));
    return masked;
}

bool CInstaller::ReadLog(wxString& text) const
{
    return m_transactions.ReadLog(text);
}

bool CInstaller::ShowLog() const
{
    return m_transactions.ShowLog();
}

// Runs only at the end of a successful construction, so a run whose package sections failed to
// unpack has a log without this header.
void CInstaller::WriteLogHeader()
{
    const CPackageDescriptor& d = m_descriptor;
    LogText("Package name:\t\t" + d.GetProductName() + "\n");
    LogText("Tessaly version:\t\t" + d.GetPackagerVersion() + "\n");
    LogText(std::string("Driver version:\t\t") + "4.1" + "." + "0" + " (SSL support enabled)" + "\n");
    LogText("Stub version:\t\t" + m_stubVersion1 + "." + m_stubVersion2 + "\n");
    LogText("Product version:\t\t" + d.GetProductVersion() + "\n");
    LogText("Arch pack folder name:\t" + d.GetPackageFolderName() + "\n");
    // The item count and the byte total are as the descriptor states them, not as the upload
    // counted them.
    LogText("Package info:\t\t" + std::to_string(d.GetItemCount()) + " items, " +
            std::to_string(d.GetTotalBytes()) + " bytes\n");
    LogText(std::string("Encoded files:\t\t") + YesNo(d.HasEncodedFiles()) + "\n");
    LogText(std::string("All binary:\t\t") + YesNo(d.IsAllBinary()) + "\n");
    LogText(std::string("Upload as archive:\t") + YesNo(d.IsUploadAsArchive()) + "\n");
    LogText(std::string("Enable perms warning:\t") + YesNo(d.WarnOnPermissions()) + "\n");
    LogText(std::string("Use server perms:\t\t") + YesNo(d.UseServerPermissions()) + "\n");
    LogText("ID:\t\t\t" + std::to_string(d.GetPackageId()) + "\n");
}
