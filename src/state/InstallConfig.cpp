/*
 * Stores and restores saved installations in the package's settings store, opened per package from
 * vendor, application, package ID and product name. Each installation is a group directly below
 * the root, named by a target key. Every reader enters the group through SelectGroup and puts the
 * store back at the root afterwards, so calls can follow one another in any order. Load pushes the
 * saved values into the installer core and keeps the account fields for the caller. Save and
 * DeleteSavedInstallation reopen the store before writing and flush it at the end. OtherProductsAt
 * scans other packages' settings files on disk for the same key.
 */
#include "state/InstallConfig.h"

#include "package/PackageDescriptor.h"
#include "platform/Encoding.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <wx/dir.h>
#include <wx/filename.h>

namespace
{

// Also the first path parts of the folders that OtherProductsAt walks, so changing them moves
// where both saving and scanning look.
const char kVendor[] = "Quarvel";
const char kApplication[] = "Package Tessaly";

// The saved steps: every flag of the step record but the second.
struct CSavedStep {
    int index;
    const char* name;
};

// Read by ReadSavedSteps and written by Save under these exact names. A name changed here no
// longer finds what older runs saved.
const CSavedStep kSavedSteps[] = {
    {STEP_PACKAGE_UPLOADED, "step: package_uploaded"},
    {STEP_PRODUCT_VERIFIED, "step: product_verified"},
    {STEP_POST_INSTALL_SCRIPT, "step: post_install_script"},
    {STEP_PRODUCT_CONFIGURED, "step: product_configured"},
};

// Keys are group names directly below the root; anything that would
// address another group is no key.
bool IsGroupName(const wxString& key)
{
    // Rejects "/a", "a/b", "." and ".." before any SetPath, so a caller's key can never move the
    // store outside the root's direct children.
    if (key.empty() || key == "." || key == "..")
        return false;
    return key.find('/') == wxString::npos;
}

CStepRecord ReadSavedSteps(wxConfigBase& config)
{
    // Flags with no entry here start false and stay false, and a missing key also reads false.
    CStepRecord steps{};
    for (const CSavedStep& step : kSavedSteps) {
        bool done = false;
        config.Read(step.name, &done, false);
        steps[step.index] = done;
    }
    // Set explicitly so that the returned record's second flag is false, whatever the
    // zero-initialisation gave it.
    steps[STEP_UPLOAD_SKIPPED] = false;
    return steps;
}

std::unique_ptr<CSettingsStore> OpenSettings(const CSavedPackageInfo& package)
{
    // The package ID in decimal becomes one path part, so packages with different IDs never share
    // a file.
    wxString id = wxString::Format("%d", static_cast<int>(package.packageId));
    return std::unique_ptr<CSettingsStore>(
        new CSettingsStore(kVendor, {kApplication, id, package.productName}));
}

CSavedPackageInfo PackageInfoOf(const CPackageDescriptor& descriptor)
{
    CSavedPackageInfo package;
    package.packageId = descriptor.GetPackageId();
    package.productName = FromAnsi(descriptor.GetProductName());
    package.productVersion = FromAnsi(descriptor.GetProductVersion());
    package.packagerVersion = FromAnsi(descriptor.GetPackagerVersion());
    return package;
}

// A settings file's name back to the product name it was made from ("%XX"
// are UTF-8 bytes; "%" alone stands for the empty name).
wxString UnescapePathComponent(const wxString& escaped)
{
    // "%" alone is the marker for an empty product name. Without this check it would fall through
    // and come back as a literal "%".
    if (escaped == "%")
        return wxString();
    std::string bytes;
    const std::string text = std::string(escaped.utf8_str());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned long value = 0;
        // Decodes only when two characters follow the "%" and they parse as hex. For example,
        // "caf%C3%A9" gives the bytes C3 and A9, which FromUTF8 turns into "café". A "%" followed
        // by non-hex characters is kept as it stands.
        if (text[i] == '%' && i + 2 < text.size() && wxString(text.substr(i + 1, 2)).ToULong(&value, 16)) {
            bytes += static_cast<char>(value);
            i += 2;
            continue;
        }
        bytes += text[i];
    }
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

// The FTP upload method by name, so that the file does not hold libcurl's
// numbers (CURLFTPMETHOD_MULTICWD 1, NOCWD 2, SINGLECWD 3).
const struct {
    long method;
    const char* name;
} kUploadMethods[] = {{1, "cwd-per-folder"}, {2, "path-with-command"}, {3, "one-cwd"}};

wxString UploadMethodName(long method)
{
    for (const auto& entry : kUploadMethods) {
        if (entry.method == method)
            return entry.name;
    }
    // An unknown number is saved under the first name, so it is read back as method 1.
    return kUploadMethods[0].name;
}

// Unknown or missing names keep the method every server takes.
long UploadMethodFromName(const wxString& name)
{
    for (const auto& entry : kUploadMethods) {
        if (name == entry.name)
            return entry.method;
    }
    // An empty string, as read when the key is missing, also lands here and gives method 1.
    return kUploadMethods[0].method;
}

} // namespace

CInstallConfig::CInstallConfig(CInstallationChoices& installer, const CPackageDescriptor& descriptor)
    : CInstallConfig(installer, PackageInfoOf(descriptor))
{
}

CInstallConfig::CInstallConfig(CInstallationChoices& installer, const CSavedPackageInfo& package)
    : m_installer(installer), m_package(package), m_settings(OpenSettings(package)),
      m_steps(installer.GetSteps())
{
}

CInstallConfig::~CInstallConfig() = default;

wxString CInstallConfig::GetUserFilePath() const
{
    return m_settings->GetUserFilePath();
}

bool CInstallConfig::SelectGroup(const wxString& key) const
{
    // Going to the root comes first, so the store is at the root even when the key is rejected or
    // absent.
    m_settings->SetPath("/");
    if (!IsGroupName(key))
        return false;
    // Only an existing group is entered: entering creates it otherwise.
    if (!m_settings->HasGroup(key))
        return false;
    m_settings->SetPath("/" + key);
    return true;
}

bool CInstallConfig::ListSavedInstallations(std::vector<wxString>& names) const
{
    names.clear();
    m_settings->SetPath("/");
    wxString name;
    long cookie = 0;
    // Lists only the groups directly below the root, which is where Save writes each installation.
    bool more = m_settings->GetFirstGroup(name, cookie);
    while (more) {
        names.push_back(name);
        more = m_settings->GetNextGroup(name, cookie);
    }
    return !names.empty();
}

std::vector<wxString> CInstallConfig::OtherProductsAt(const wxString& key) const
{
    std::vector<wxString> products;
    if (!IsGroupName(key))
        return products;
    // This package's own file name in each package folder, skipped so that only other products are
    // reported.
    const wxString ours = CSettingsStore::EscapePathComponent(m_package.productName) + ".conf";
    std::vector<wxString> roots = CSettingsStore::SystemConfigFolders();
    // The per-user folder is scanned first, so its product names come first in the result.
    roots.insert(roots.begin(), CSettingsStore::UserConfigFolder());
    for (const wxString& root : roots) {
        const wxString base = root + "/" + CSettingsStore::EscapePathComponent(kVendor) + "/" +
                              CSettingsStore::EscapePathComponent(kApplication);
        wxDir packages(base);
        // Skips roots that do not hold the vendor and application folders instead of failing.
        if (!wxDir::Exists(base) || !packages.IsOpened())
            continue;
        wxString package;
        for (bool more = packages.GetFirst(&package, wxEmptyString, wxDIR_DIRS); more;
             more = packages.GetNext(&package)) {
            wxDir files(base + "/" + package);
            if (!files.IsOpened())
                continue;
            wxString file;
            for (bool found = files.GetFirst(&file, "*.conf", wxDIR_FILES); found;
                 found = files.GetNext(&file)) {
                if (file == ours)
                    continue;
                const wxString path = base + "/" + package + "/" + file;
                // Opens each file as a local file only, with no global settings mixed in. It is
                // only read here and never flushed.
                wxFileConfig config(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH);
                if (!config.HasGroup("/" + key))
                    continue;
                // The product name comes from the file name without ".conf", decoded. The group's
                // contents are not read.
                const wxString product = UnescapePathComponent(file.BeforeLast('.'));
                // A product saved under the same key in several roots or package folders is listed
                // once.
                if (std::find(products.begin(), products.end(), product) == products.end())
                    products.push_back(product);
            }
        }
    }
    return products;
}

bool CInstallConfig::ReadTarget(const wxString& key, CTarget& target) const
{
    if (!SelectGroup(key))
        return false;
    target.ReadValues(*m_settings);
    // Puts the store back at the root, as SelectGroup's other callers expect.
    m_settings->SetPath("/");
    return true;
}

bool CInstallConfig::ReadSteps(const wxString& key, CStepRecord& steps) const
{
    if (!SelectGroup(key)) {
        // Cleared on failure, so a caller never sees steps left over from an earlier read.
        steps = CStepRecord{};
        return false;
    }
    steps = ReadSavedSteps(*m_settings);
    m_settings->SetPath("/");
    return true;
}

wxString CInstallConfig::ReadProductVersion(const wxString& key) const
{
    if (!SelectGroup(key))
        return wxString();
    wxString version;
    m_settings->Read("product_version", &version, wxString());
    m_settings->SetPath("/");
    return version;
}

bool CInstallConfig::Load(const wxString& key)
{
    if (!SelectGroup(key))
        return false;
    CTarget target;
    target.ReadValues(*m_settings);
    // Both the variable and the Read default are 21, so a missing "mode" gives 21, which
    // GetProtocol reports as SFTP.
    long mode = 21;
    m_settings->Read("mode", &mode, 21L);
    CStepRecord steps = ReadSavedSteps(*m_settings);
    bool passive = true;
    // The file holds "passive", while the core holds "active", so the value is inverted when it is
    // handed on at the core's setter.
    m_settings->Read("FTP passive mode", &passive, true);
    bool requireTls = false;
    m_settings->Read("FTP require TLS", &requireTls, false);
    // Installations saved before the switch existed used the channel.
    bool sftpPipeline = true;
    m_settings->Read("SFTP pipeline", &sftpPipeline, true);
    wxString uploadMethod;
    m_settings->Read("FTP upload method", &uploadMethod, wxString());
    // All values are read before the store leaves the group. What follows touches only members and
    // the core.
    m_settings->SetPath("/");

    m_host = target.GetHost();
    m_userName = target.GetUserName();
    m_port = target.GetPort();
    m_remoteFolder = target.GetRemoteFolder();
    m_protocol = static_cast<int32_t>(mode);

    m_installer.SetPackageFolderName(target.GetPackageFolderName());
    m_installer.SetWebAddress(target.GetWebAddress());
    m_installer.SetLocalFolder(target.GetLocalFolder());
    m_installer.SetRemote(target.IsRemote());
    m_installer.SetWebServer(target.UsesWebServer());
    // Replaces the core's whole step record with the saved flags, including the forced-false
    // second flag.
    m_installer.GetSteps() = steps;
    m_installer.SetFtpActiveMode(!passive);
    m_installer.SetFtpTlsRequired(requireTls);
    m_installer.SetSftpPipelineEnabled(sftpPipeline);
    m_installer.SetFtpUploadMethod(UploadMethodFromName(uploadMethod));
    return true;
}

void CInstallConfig::Reopen()
{
    // The file is written whole; reading it again first keeps what another
    // CInstallConfig (another page, another run) wrote since this one opened.
    m_settings.reset();
    // The old store is released before the new one opens the same file, so the new one reads what
    // is on disk now.
    m_settings = OpenSettings(m_package);
}

bool CInstallConfig::DeleteSavedInstallation(const wxString& key)
{
    // Reopened first, so groups that other writers added since construction survive the Flush.
    Reopen();
    m_settings->SetPath("/");
    if (!IsGroupName(key))
        return false;
    // Only a group in the per-user file is deleted. A key that exists only in a system-wide file
    // gives false.
    if (!m_settings->IsUserGroup("/" + key))
        return false;
    bool deleted = m_settings->DeleteGroup(key);
    if (!deleted)
        return false;
    return m_settings->Flush();
}

bool CInstallConfig::Save()
{
    Reopen();
    // The target comes from the installer core's current settings, so its key names the group that
    // is written.
    CTarget target(m_installer);
    m_settings->SetPath("/" + target.GetKey());
    m_settings->Write("tessaly_version", m_package.packagerVersion);
    m_settings->Write("product_version", m_package.productVersion);
    m_settings->Write("FTP passive mode", !m_installer.IsFtpActiveMode());
    m_settings->Write("FTP require TLS", m_installer.IsFtpTlsRequired());
    m_settings->Write("SFTP pipeline", m_installer.IsSftpPipelineEnabled());
    m_settings->Write("FTP upload method", UploadMethodName(m_installer.GetFtpUploadMethod()));
    for (const CSavedStep& step : kSavedSteps)
        m_settings->Write(step.name, m_steps[step.index]);
    target.WriteValues(*m_settings);
    m_settings->SetPath("/");
    // The result of writing the file is the result of Save.
    return m_settings->Flush();
}
