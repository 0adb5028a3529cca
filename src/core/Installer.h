#pragma once
// The installer core: the one object that holds an installation together.
// Start-up builds it from the package and the command line; the wizard pages,
// the configuration tool and the worker threads share it. Building it unpacks
// the package's sections, loads the descriptor and opens the log.
//
// Threads: the choices below are written on the user-interface thread while
// no worker runs and read by workers; Log and LogText may be called from any
// thread.
#include "core/CreatedItem.h"
#include "core/InstallerCurlProgress.h"
#include "core/InstallerModel.h"
#include "core/UnzipProgress.h"
#include "core/WorkerRegistry.h"
#include "package/LocaleFiles.h"
#include "package/PackageDescriptor.h"
#include "state/InstallationChoices.h"
#include "state/ServerCapabilities.h"
#include "state/StepRecord.h"
#include "state/Target.h"
#include "state/TransactionManager.h"
#include "transfer/InstallerListener.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <wx/string.h>

class CPackageFile;

// Who sends an error report, as the contact dialog collects it.
struct CReportContact {
    wxString name;
    wxString email;
    wxString telephone;
};

// Help pages by number, as GetHelpUrl takes them.
enum EHelpPage {
    HELP_INTRO = 1,
    HELP_LICENSE = 2,
    HELP_INTRO_FILE = 3,
    HELP_LOCAL_REMOTE = 4,
    HELP_LOCAL = 5,
    HELP_FTP = 6,
    HELP_HTTP = 7,
    HELP_REVIEW = 8,
    HELP_ACTIONS = 9,
    HELP_DONE = 10,
    HELP_CONFIGURE = 11,
};

// Besides the choices, the core is the progress sink of the local package
// writing (step 2, CUnzipProgress) and of the rollback and permission steps:
// it forwards each report, with the step it is given, to the attached listener.
class CInstaller : public CInstallationChoices,
                   public CUnzipProgress,
                   public CRollbackCallback,
                   public CChmodCallback
{
  public:
    // The descriptor and the package reader are not owned and must outlive the
    // core. The paths are narrow, in the system encoding; presetPath may be
    // empty.
    CInstaller(CPackageDescriptor& descriptor, CPackageFile& package, const std::string& programPath,
               const std::string& installerPath, const std::string& stubVersion1,
               const std::string& stubVersion2, const std::string& presetPath);
    ~CInstaller() override;
    CInstaller(const CInstaller&) = delete;
    CInstaller& operator=(const CInstaller&) = delete;

    // The log. Any thread. A known password never reaches the file.
    void Log(const wxString& text);
    void LogText(const std::string& text);
    bool ReadLog(wxString& text) const;
    bool ShowLog() const;
    std::string GetLogPath() const { return m_transactions.GetLogPath(); }

    // The package, its translations and the wizard's phases.
    CPackageDescriptor& GetDescriptor() const { return m_descriptor; }
    CPackageFile& GetPackageFile() const { return m_package; }
    const CLocaleFiles& GetLocaleFiles() const { return m_localeFiles; }
    bool WereLocaleFilesUnpacked() const { return m_localeFilesUnpacked; }
    CInstallerModel& GetModel() { return *m_model; }
    int GetStartMode() const;
    int GetPayloadKind() const { return m_payloadKind; }

    // Whether the installation involves the web server step at all.
    bool NeedsWebServer() const;

    // The system language's canonical name ("de_AT"); when the system's
    // language is unknown, the package's default language.
    wxString GetLocaleCode() const;
    // The package's documents in the user's language when the package has a
    // translation of them, else as packaged; empty when the package has none.
    std::string GetLicenceText() const;
    std::string GetNotesText() const;
    CNamedDocument GetReadme() const;
    // Opens the installation notes on the desktop: an address as it is, a
    // document written beside the program first.
    bool ShowNotes() const;
    // The address of the help page for a page number (EHelpPage).
    wxString GetHelpUrl(int page) const;

    // The choices of the current installation, as targets and the saved
    // installations read and restore them.
    bool IsRemote() const override { return m_remote; }
    bool UsesWebServer() const override { return m_webServer; }
    wxString GetPackageFolderName() const override { return m_packageFolderName; }
    wxString GetWebAddress() const override { return m_webAddress; }
    wxString GetWebUserName() const override { return m_webUserName; }
    wxString GetWebPassword() const override { return m_webPassword; }
    wxString GetLocalFolder() const override { return m_localFolder; }
    // The package folder name, "/" and the work folder name; with escape set,
    // each piece URL-escaped. Empty without a work folder name.
    wxString GetWorkFolderPath(bool escape) const override;
    // Where files the installation replaces wait until it is finished or
    // undone ("kept" in the work folder); empty without a work folder.
    wxString GetKeptFolderPath() const;
    wxString GetHelperScriptName() const override;
    wxString GetConfigTestFileName() const override;

    void SetRemote(bool remote) override { m_remote = remote; }
    void SetWebServer(bool webServer) override { m_webServer = webServer; }
    // Stores the name and logs it.
    void SetPackageFolderName(const wxString& name) override;
    void SetWebAddress(const std::string& address);
    void SetWebAddress(const wxString& address) override { m_webAddress = address; }
    void SetWebUserName(const wxString& userName) { m_webUserName = userName; }
    void SetWebPassword(const wxString& password) { m_webPassword = password; }
    void SetLocalFolder(const wxString& folder) override { m_localFolder = folder; }
    // The transfer layer's FTP mode for the whole process.
    bool IsFtpActiveMode() const override;
    void SetFtpActiveMode(bool active) override;
    bool IsFtpTlsRequired() const override;
    void SetFtpTlsRequired(bool require) override;
    bool IsSftpPipelineEnabled() const override;
    void SetSftpPipelineEnabled(bool enabled) override;
    long GetFtpUploadMethod() const override;
    void SetFtpUploadMethod(long method) override;

    bool IsParallelUpload() const { return m_parallelUpload; }
    void SetParallelUpload(bool parallel) { m_parallelUpload = parallel; }
    int32_t GetUploadConnections() const { return m_uploadConnections; }
    void SetUploadConnections(int32_t connections) { m_uploadConnections = connections; }

    CServerCapabilities& GetServerCapabilities() { return m_capabilities; }
    const CServerCapabilities& GetServerCapabilities() const { return m_capabilities; }
    // Forgets what was found out: all cleared, modes "644" and "755".
    void ResetServerCapabilities();

    CStepRecord& GetSteps() override { return m_steps; }
    const CStepRecord& GetSteps() const override { return m_steps; }
    bool GetStep(int step) const;
    void SetStep(int step, bool done);
    bool IsVerified(int setting) const;
    void SetVerified(int setting, bool verified);
    void ClearVerified();

    // The server work folder.
    wxString GetWorkFolderName() const { return m_workFolderName; }
    // A new name draws a new helper key as well.
    void SetWorkFolderName(const wxString& name);
    void NewWorkFolderName();
    // The key every request to the helper scripts in the work folder carries;
    // it never leaves this process except in those requests' header.
    const std::string& GetHelperKey() const { return m_helperKey; }
    // The work folder path followed by "/modetestdir".
    wxString GetModeTestPath() const;

    // What the installation created, for the clean-up. A folder recorded again
    // replaces its record; a file recorded again is refused (false).
    void AddCreatedFolder(const wxString& path, bool temporary);
    bool AddCreatedFile(const wxString& path, bool temporary);
    std::vector<CCreatedItem>& GetCreatedFolders() { return m_createdFolders; }
    std::vector<CCreatedItem>& GetCreatedFiles() { return m_createdFiles; }

    CTransactionManager& GetTransactionManager() { return m_transactions; }

    // The page that receives the workers' reports. Set on the user-interface
    // thread before a task starts; read by workers. Also set into the two
    // progress objects.
    void AttachListener(CInstallerListener* listener);
    CInstallerListener* GetListener() const { return m_listener; }
    // A worker's error report (any thread): the listener's OnError.
    void ReportError(int step, const wxString& message, bool offerReport, bool waitForAnswer, int code);

    // Forwarded to the listener (worker thread).
    void OnStepStart(int step) override;
    void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal, int extra,
                    const wxString& name, int index, int count) override;
    void OnStepComplete(int step, const wxString& result) override;

    // Progress of the package upload (step 1, upload side, per item) and of
    // the loader download (step 5, download side, overall counts only).
    CInstallerCurlProgress& GetUploadProgress() { return m_uploadProgress; }
    CInstallerCurlProgress& GetDownloadProgress() { return m_downloadProgress; }

    // The workers running tasks of this installation. The engine starts
    // them (engine/workers/TaskStarter.h) and registers each here.
    CWorkerRegistry& Workers() { return m_workers; }

    // Posts an error report with this run's log to endpoint (the full
    // address of the report script). True only when the endpoint answered
    // exactly "OK".
    bool SendErrorReport(const wxString& endpoint, const wxString& message, const CReportContact& contact);

    wxString GetProgramPath() const { return m_programPath; }
    wxString GetInstallerPath() const { return m_installerPath; }
    // Both end with "/".
    std::string GetProgramFolder() const { return m_programFolder; }
    std::string GetLogFolder() const { return m_logFolder; }

    // What the account test and the loader step found out, for the steps after
    // them: the upload reads target-folder-not-empty, the loader step keeps
    // whether "quarvel" was there before it (-1 until its first attempt), and
    // the actions page shows the loader step's download host and item name.
    bool IsTargetFolderNotEmpty() const { return m_targetFolderNotEmpty; }
    void SetTargetFolderNotEmpty(bool notEmpty) { m_targetFolderNotEmpty = notEmpty; }
    int GetLoaderFolderExisted() const { return m_loaderFolderExisted; }
    void SetLoaderFolderExisted(int existed) { m_loaderFolderExisted = existed; }
    wxString GetLoaderProgressHost() const { return m_loaderProgressHost; }
    wxString GetLoaderProgressItem() const { return m_loaderProgressItem; }
    void SetLoaderProgressTexts(const wxString& host, const wxString& item)
    {
        m_loaderProgressHost = host;
        m_loaderProgressItem = item;
    }

    // The package as the upload or the local writing counted it (files,
    // bytes): the progress totals and the byte total of the local rollback.
    int32_t GetPackageFileCount() const { return m_packageFileCount; }
    int64_t GetPackageTotalBytes() const { return m_packageTotalBytes; }
    void SetPackageTotals(int32_t files, int64_t bytes)
    {
        m_packageFileCount = files;
        m_packageTotalBytes = bytes;
    }
    // Paths below the package folder that PHP created on the server and the
    // configuration script is asked to delete at the clean-up (FTP may not
    // be allowed to); narrow texts.
    std::vector<std::string>& GetScriptPaths() { return m_scriptPaths; }

  private:
    void OpenLog();
    void WriteLogHeader();
    std::string MaskPasswords(const std::string& text) const;
    std::string TranslatedText(const CNamedDocument& document) const;

    CWorkerRegistry m_workers;
    CInstallerListener* m_listener = nullptr;
    CInstallerCurlProgress m_uploadProgress{STEP_UPLOAD_PACKAGE, false, false};
    CInstallerCurlProgress m_downloadProgress{STEP_LOADERS, true, true};

    std::unique_ptr<CInstallerModel> m_model;
    CLocaleFiles m_localeFiles;
    CPackageDescriptor& m_descriptor;
    CPackageFile& m_package;
    CStepRecord m_steps{};
    bool m_remote = true;
    bool m_parallelUpload = true;
    int32_t m_uploadConnections = 5;
    CServerCapabilities m_capabilities;
    CVerifiedSettings m_verified{};
    int32_t m_payloadKind = 0;
    wxString m_packageFolderName;
    wxString m_programPath;
    wxString m_installerPath;
    std::string m_programFolder;
    std::string m_logFolder;
    wxString m_webAddress;
    wxString m_webUserName;
    wxString m_webPassword;
    wxString m_workFolderName;
    std::string m_helperKey;
    wxString m_localFolder;
    std::vector<CCreatedItem> m_createdFiles;
    std::vector<CCreatedItem> m_createdFolders;
    bool m_webServer = true;
    bool m_localeFilesUnpacked = false;
    std::string m_stubVersion1;
    std::string m_stubVersion2;
    CTransactionManager m_transactions;
    bool m_targetFolderNotEmpty = false;
    int m_loaderFolderExisted = -1;
    wxString m_loaderProgressHost;
    wxString m_loaderProgressItem;
    int32_t m_packageFileCount = 0;
    int64_t m_packageTotalBytes = 0;
    std::vector<std::string> m_scriptPaths;
};
