/*
 * Builds and runs the installer core. The constructor draws a work folder name and helper key,
 * resets the server capabilities and flags, and applies a preset file. It then derives the program
 * and log folders, opens the log, unpacks the descriptor and locale sections and loads the
 * descriptor. The other methods are accessors that bound-check step and setting indices, keep the
 * records of created files and folders, and forward progress and error reports to the attached
 * listener.
 */
#include "core/Installer.h"

#include "core/PresetFile.h"
#include "core/ProgramPath.h"
#include "core/UrlEscaping.h"
#include "core/WorkFolderName.h"
#include "package/PackageFile.h"
#include "package/PackageSections.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/ReplaceProtocol.h"
#include "transfer/CurlManager.h"
#include "transfer/InstallerListener.h"
#include "transfer/SftpPipeline.h"

CInstaller::CInstaller(CPackageDescriptor& descriptor, CPackageFile& package, const std::string& programPath,
                       const std::string& installerPath, const std::string& stubVersion1,
                       const std::string& stubVersion2, const std::string& presetPath)
    : m_model(std::make_unique<CInstallerModel>()), m_descriptor(descriptor), m_package(package),
      m_programPath(FromAnsi(programPath)), m_installerPath(FromAnsi(installerPath)),
      m_stubVersion1(stubVersion1), m_stubVersion2(stubVersion2)
{
    // Drawn first, so a work folder name and a matching helper key exist from the start, before
    // any preset or descriptor is read.
    NewWorkFolderName();

    ResetServerCapabilities();
    ClearVerified();
    m_steps.fill(false);
    // The web address starts empty here, so the only value the constructor can give it is the
    // preset's.
    m_webAddress.clear();

    if (!presetPath.empty()) {
        CPresetValues preset = ReadPresetFile(presetPath);
        if (preset.hasWebAddress)
            SetWebAddress(preset.webAddress);
        if (preset.hasLocalFolder)
            m_localFolder = FromAnsi(preset.localFolder);
    }

    // The program folder ends with "/", and the log folder is its parent reached through "../";
    // OpenLog depends on m_logFolder being set first.
    m_programFolder = ProgramFolderWithSlash(programPath);
    m_logFolder = m_programFolder + "../";

    OpenLog();

    m_remote = true;

    // A damaged descriptor counts as a package that could not be unpacked.
    const bool descriptorWhole = InflateDescriptorSection(m_package, DescriptorFilePath(programPath));

    // The locale section is unpacked only when the descriptor section inflated whole. On failure
    // the constructor returns early: the descriptor stays unloaded, the package folder name stays
    // empty, m_webServer keeps its default true and no log header is written. Callers check
    // WereLocaleFilesUnpacked.
    m_localeFilesUnpacked = descriptorWhole && UnpackLocaleSection(m_package, m_programFolder, m_localeFiles);
    if (!m_localeFilesUnpacked)
        return;

    m_descriptor.SetDescriptorFilePath(DescriptorFilePath(programPath));
    m_descriptor.Load(m_localeFiles, programPath);
    m_packageFolderName = FromAnsi(m_descriptor.GetPackageFolderName());
    // The account record gets the same package folder name the core holds.
    GetAccountRecord().packageFolderName = m_packageFolderName;
    m_webServer = NeedsWebServer();
    m_payloadKind = DetectPayloadKind(m_package);
    WriteLogHeader();
}

CInstaller::~CInstaller()
{
    // A worker still running would use the core after it is gone.
    m_workers.StopAllWorkers();
    // The log is closed last, after the workers have been stopped.
    m_transactions.CloseLog();
}

int CInstaller::GetStartMode() const
{
    // Without a start phase in the model the start mode is START_FRESH.
    CPhase* start = m_model->GetPhase(PHASE_START);
    return start ? start->GetValue(kStartModeKey) : START_FRESH;
}

bool CInstaller::NeedsWebServer() const
{
    return !m_descriptor.GetPostInstallPage().empty() || !m_descriptor.GetLaunchPage().empty() ||
           m_descriptor.HasEncodedFiles();
}

// Example: package folder "shop" and work folder "tmp1" give "shop/tmp1". An empty package folder
// name gives "tmp1" without a leading slash.
wxString CInstaller::GetWorkFolderPath(bool escape) const
{
    if (m_workFolderName.empty())
        return wxString();
    wxString path = m_packageFolderName;
    if (!path.empty())
        path += "/";
    path += m_workFolderName;
    return escape ? EscapeUrlPath(path) : path;
}

wxString CInstaller::GetKeptFolderPath() const
{
    const wxString work = GetWorkFolderPath(false);
    return work.empty() ? wxString() : work + "/" + kPrivateFolderName;
}

wxString CInstaller::GetModeTestPath() const
{
    return GetWorkFolderPath(false) + "/modetestdir";
}

wxString CInstaller::GetHelperScriptName() const
{
    return FromAnsi(m_descriptor.GetHelperScript().name);
}

wxString CInstaller::GetConfigTestFileName() const
{
    return FromAnsi(m_descriptor.GetConfigTestFile().name);
}

void CInstaller::SetPackageFolderName(const wxString& name)
{
    m_packageFolderName = name;
    Log("Package Folder Name: " + name + "\n");
}

void CInstaller::SetWebAddress(const std::string& address)
{
    m_webAddress = FromAnsi(address);
}

// These FTP and SFTP settings are reached through the class names, not through an object, so a
// change applies to every later transfer session in the process.
bool CInstaller::IsFtpActiveMode() const
{
    return CCurlManager::IsActiveMode();
}

void CInstaller::SetFtpActiveMode(bool active)
{
    CCurlManager::SetActiveMode(active);
}

bool CInstaller::IsFtpTlsRequired() const
{
    return CCurlManager::IsFtpTlsRequired();
}

void CInstaller::SetFtpTlsRequired(bool require)
{
    // Only turning TLS on is logged.
    if (require)
        Log("FTP: TLS required\n");
    CCurlManager::SetFtpTlsRequired(require);
}

bool CInstaller::IsSftpPipelineEnabled() const
{
    return CSftpPipeline::IsEnabled();
}

void CInstaller::SetSftpPipelineEnabled(bool enabled)
{
    if (!enabled)
        Log("SFTP: the pipelined channel is switched off; every file goes through the transfer session\n");
    CSftpPipeline::SetEnabled(enabled);
}

long CInstaller::GetFtpUploadMethod() const
{
    return CCurlManager::GetUploadFileMethod();
}

void CInstaller::SetFtpUploadMethod(long method)
{
    CCurlManager::SetUploadFileMethod(method);
}

// The whole capability record is replaced, then the two permission modes are set as texts.
void CInstaller::ResetServerCapabilities()
{
    m_capabilities = CServerCapabilities();
    m_capabilities.filePermission = "644";
    m_capabilities.folderPermission = "755";
}

// An index outside 0..STEP_COUNT-1 reads false and is ignored on write, so a bad index never
// touches the array; the same holds for the verified settings.
bool CInstaller::GetStep(int step) const
{
    if (step < 0 || step >= STEP_COUNT)
        return false;
    return m_steps[step];
}

void CInstaller::SetStep(int step, bool done)
{
    if (step < 0 || step >= STEP_COUNT)
        return;
    m_steps[step] = done;
}

bool CInstaller::IsVerified(int setting) const
{
    if (setting < 0 || setting >= VERIFIED_COUNT)
        return false;
    return m_verified[setting];
}

void CInstaller::SetVerified(int setting, bool verified)
{
    if (setting < 0 || setting >= VERIFIED_COUNT)
        return;
    m_verified[setting] = verified;
}

void CInstaller::ClearVerified()
{
    m_verified.fill(false);
}

void CInstaller::NewWorkFolderName()
{
    SetWorkFolderName(FromAnsi(DrawWorkFolderName()));
}

void CInstaller::SetWorkFolderName(const wxString& name)
{
    // The name and the helper key always change together.
    m_workFolderName = name;
    m_helperKey = DrawHelperKey();
}

void CInstaller::AddCreatedFolder(const wxString& path, bool temporary)
{
    // The record is built before trimming and keeps the path exactly as given. The trailing "/" is
    // dropped only for the comparison with the package folder name: "shop/" still counts as the
    // package folder "shop".
    CCreatedItem item{CTarget(*this), path, temporary, true};
    wxString trimmed = path;
    if (trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    // An undo removes the package folder too, once it is empty: the journal
    // says so from now on.
    if (!m_packageFolderName.empty() && trimmed == m_packageFolderName)
        GetTransactionManager().NotePackageFolderCreated();
    // Duplicates are matched on the untrimmed path, so "shop/" and "shop" become two records. A
    // match is overwritten with the new target and temporary flag.
    for (CCreatedItem& recorded : m_createdFolders) {
        if (recorded.path == path) {
            recorded = item;
            return;
        }
    }
    m_createdFolders.push_back(item);
}

bool CInstaller::AddCreatedFile(const wxString& path, bool temporary)
{
    // The first record of a file wins: a repeat returns false and keeps the old target and
    // temporary flag.
    for (const CCreatedItem& recorded : m_createdFiles) {
        if (recorded.path == path)
            return false;
    }
    m_createdFiles.push_back(CCreatedItem{CTarget(*this), path, temporary, false});
    return true;
}

void CInstaller::AttachListener(CInstallerListener* listener)
{
    // A single call points both transfer progress objects at the same page; null detaches them
    // all.
    m_listener = listener;
    m_uploadProgress.listener = listener;
    m_downloadProgress.listener = listener;
}

void CInstaller::OnStepStart(int step)
{
    // With no listener attached, every forwarded report is dropped silently.
    if (m_listener)
        m_listener->OnStepStart(step);
}

void CInstaller::OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                            int extra, const wxString& name, int index, int count)
{
    if (m_listener)
        m_listener->OnProgress(step, itemDone, overallDone, itemTotal, overallTotal, extra, name, index,
                               count);
}

void CInstaller::OnStepComplete(int step, const wxString& result)
{
    if (m_listener)
        m_listener->OnStepComplete(step, result);
}

void CInstaller::ReportError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                             int code)
{
    if (m_listener)
        m_listener->OnError(step, message, offerReport, waitForAnswer, code);
}
