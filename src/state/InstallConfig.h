#pragma once
// The saved installations of one package: after an installation its target
// and progress are stored so that a later run can continue, configure or
// reinstall it. One group per installation, named by the target's key, in
// the settings file of the package (vendor "Quarvel", application
// "Package Tessaly" / package ID / product name; see CSettingsStore).
// Passwords are never saved.
#include "state/InstallationChoices.h"
#include "state/StepRecord.h"
#include "state/Target.h"

#include <memory>
#include <vector>
#include <wx/string.h>

class CPackageDescriptor;
class CSettingsStore;

class CInstallConfig
{
  public:
    // Opens the package's settings and copies the installer core's steps.
    CInstallConfig(CInstallationChoices& installer, const CSavedPackageInfo& package);
    // The same with the package ID, product name and versions of the
    // descriptor (texts in the system code page).
    CInstallConfig(CInstallationChoices& installer, const CPackageDescriptor& descriptor);
    virtual ~CInstallConfig();
    CInstallConfig(const CInstallConfig&) = delete;
    CInstallConfig& operator=(const CInstallConfig&) = delete;

    // The names of the saved installations in the store's order; false when
    // there is none.
    bool ListSavedInstallations(std::vector<wxString>& names) const;
    // False, with the output untouched, when no such installation is saved.
    bool ReadTarget(const wxString& key, CTarget& target) const;
    // The saved steps; the second flag, never saved, reads false.
    bool ReadSteps(const wxString& key, CStepRecord& steps) const;
    // Empty when absent.
    wxString ReadProductVersion(const wxString& key) const;

    // Restores the installation into the installer core: package folder
    // name, web address, local folder, remote and web server flags, steps and
    // the FTP mode. The account (host, user name, port, remote folder) is
    // kept here for the caller to put into the account record.
    bool Load(const wxString& key);
    // Removes the installation from the per-user settings. False when it is
    // not there (a group of the system-wide file stays) or the file cannot be
    // written.
    bool DeleteSavedInstallation(const wxString& key);
    // Saves the installer core's current target, with the steps copied at
    // construction. False when the settings cannot be written.
    bool Save();

    // The account of the last loaded installation.
    const wxString& GetHost() const { return m_host; }
    const wxString& GetUserName() const { return m_userName; }
    int32_t GetPort() const { return m_port; }
    const wxString& GetRemoteFolder() const { return m_remoteFolder; }
    // Its "mode" value: 0 FTP; anything else (21 when missing) SFTP.
    int32_t GetProtocol() const { return m_protocol; }

    // The names of the other products (product names other than this
    // package's) whose saved installations have the target key, from the
    // settings of every package in the per-user and system-wide folders.
    std::vector<wxString> OtherProductsAt(const wxString& key) const;

    // The per-user settings file (for messages and tests).
    wxString GetUserFilePath() const;

  private:
    // Whether key names a saved installation; leaves the store at the root.
    bool SelectGroup(const wxString& key) const;
    void Reopen();

    CInstallationChoices& m_installer;
    CSavedPackageInfo m_package;
    std::unique_ptr<CSettingsStore> m_settings;
    wxString m_host;
    wxString m_userName;
    int32_t m_port = 0;
    wxString m_remoteFolder;
    int32_t m_protocol = 0;
    CStepRecord m_steps{};
};
