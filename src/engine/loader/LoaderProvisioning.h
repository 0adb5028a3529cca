#pragma once
// Loader provisioning (task 4): brings the loader archive for the server's
// platform into the folder "quarvel" of the installed package, either fetched
// by the server itself through the configuration script (server to server),
// or downloaded here, checked and uploaded (relayed), or, for a local
// installation, downloaded and unpacked into the local folder. Failures of
// the server-to-server path switch the next attempt to the relayed path.
// Runs on the worker thread; questions and notices go through the context's
// prompt, errors through ReportError with step 5.
//
// Downloaded code is never used unchecked: the download site sends the
// archive's SHA-256 in the "X-Tessaly-Sha256" header, and an archive whose
// digest is missing or differs, or that holds anything but files and folders
// below "quarvel/", is refused before anything is written or uploaded.
#include <string>
#include <wx/string.h>

class CCurlManager;
class CInstaller;
class CInstallerCurlProgress;
class CTaskContext;
class CArchiveBase;
class CTarget;
struct CArchiveEntryInfo;

class CLoaderProvisioning
{
  public:
    CLoaderProvisioning(CTaskContext& context, CInstallerCurlProgress& stepProgress);

    // True: step 5 may be reported complete.
    bool CheckLoaders();

  private:
    // LoaderProvisioning.cpp: the decision and the end of an attempt.
    bool IsLoaderUpToDate();
    bool CreateLoaderFolder(CCurlManager& session);
    bool FindDownloadSite(std::string& host);
    bool TestDownloadSite(const std::string& host);
    bool TransferLoaders(const std::string& host);
    bool TransferRemote(const std::string& host, bool serverToServer, wxString& error);
    bool TransferLocal(const std::string& host, wxString& error);
    void FinishTransfer(const std::string& host);
    void SetLoaderFolderPermissions(CCurlManager& session);
    void OpenLoaderWizard(const wxString& updateNotice);
    void ShowLoaderWizardMessage();
    bool RequestSystemData(wxString& data);

    // LoaderServerTransfer.cpp
    bool TransferServerToServer(const std::string& host, int attempt, wxString& report, wxString& error);

    // LoaderRelay.cpp
    bool RelayLoaders(const std::string& host, int attempt, wxString& error, const wxString& systemData);
    bool UploadArchive(const std::string& archivePath, wxString& error);
    bool InstallLoadersLocally(const std::string& host, int attempt, wxString& error,
                               const wxString& systemData);

    // LoaderDownload.cpp
    bool DownloadLoaders(const std::string& host, int attempt, std::string& archivePath,
                         const wxString& systemData, wxString& error);

    void StepStart(int step);
    wxString LoaderFolderPath() const;
    // The target without the web server's login, for addresses that are
    // shown or logged.
    CTarget ShownTarget() const;

    CTaskContext& m_context;
    CInstaller& m_installer;
    CInstallerCurlProgress& m_stepProgress;
};

// A file or folder entry whose name lies below "quarvel/".
bool IsLoaderEntry(const CArchiveEntryInfo& entry);

// Checks a downloaded loader archive before any of it is used: every entry a
// file or folder whose name lies below "quarvel/". Sums the sizes of the
// files. False with the offending name when an entry is refused or the
// archive is damaged.
bool CheckLoaderArchive(CArchiveBase& archive, long long& totalBytes, std::string& refusedName);

// Lower-case hexadecimal SHA-256 of bytes.
std::string Sha256Hex(const std::string& bytes);
