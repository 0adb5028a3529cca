#pragma once
// Where one installation goes: a self-contained copy of the account, folders
// and addresses in use when it was built, so that records made during an
// installation still know their target after the user changes the settings.
#include <cstdint>
#include <wx/string.h>

class wxConfigBase;

// What a target is built from besides the account record. The installer core
// implements it; keeping it abstract lets state sit below core.
class CTargetSource
{
  public:
    virtual ~CTargetSource() = default;
    virtual bool IsRemote() const = 0;
    virtual bool UsesWebServer() const = 0;
    virtual wxString GetPackageFolderName() const = 0;
    virtual wxString GetWebAddress() const = 0;
    virtual wxString GetWebUserName() const = 0;
    virtual wxString GetWebPassword() const = 0;
    virtual wxString GetLocalFolder() const = 0;
    virtual wxString GetWorkFolderPath(bool escape) const = 0;
    virtual wxString GetHelperScriptName() const = 0;
    virtual wxString GetConfigTestFileName() const = 0;
};

class CTarget
{
  public:
    // Both flags false, every text empty, every number 0.
    CTarget();
    // The source's choices plus the process's account record.
    explicit CTarget(const CTargetSource& source);
    CTarget(const CTarget&) = default;
    CTarget& operator=(const CTarget&) = default;
    virtual ~CTarget();

    bool IsRemote() const { return m_remote; }
    bool UsesWebServer() const { return m_webServer; }
    const wxString& GetPackageFolderName() const { return m_packageFolderName; }
    const wxString& GetHost() const { return m_host; }
    const wxString& GetUserName() const { return m_userName; }
    const wxString& GetPassword() const { return m_password; }
    const wxString& GetRemoteFolder() const { return m_remoteFolder; }
    int32_t GetPort() const { return m_port; }
    const wxString& GetWebAddress() const { return m_webAddress; }
    const wxString& GetWebUserName() const { return m_webUserName; }
    const wxString& GetWebPassword() const { return m_webPassword; }
    const wxString& GetLocalFolder() const { return m_localFolder; }
    const wxString& GetWorkFolderPath() const { return m_workFolderPath; }
    const wxString& GetHelperScriptName() const { return m_helperScriptName; }
    const wxString& GetConfigTestFileName() const { return m_configTestFileName; }

    void SetRemote(bool remote) { m_remote = remote; }
    void SetWebServer(bool webServer) { m_webServer = webServer; }
    void SetPackageFolderName(const wxString& name) { m_packageFolderName = name; }
    void SetHost(const wxString& host) { m_host = host; }
    void SetUserName(const wxString& userName) { m_userName = userName; }
    void SetPassword(const wxString& password) { m_password = password; }
    void SetRemoteFolder(const wxString& folder) { m_remoteFolder = folder; }
    void SetPort(int32_t port) { m_port = port; }
    void SetWebAddress(const wxString& address) { m_webAddress = address; }
    void SetWebUserName(const wxString& userName) { m_webUserName = userName; }
    void SetWebPassword(const wxString& password) { m_webPassword = password; }
    void SetLocalFolder(const wxString& folder) { m_localFolder = folder; }
    void SetWorkFolderPath(const wxString& path) { m_workFolderPath = path; }
    void SetHelperScriptName(const wxString& name) { m_helperScriptName = name; }
    void SetConfigTestFileName(const wxString& name) { m_configTestFileName = name; }

    // Whether both designate the same remote account and folder (host, user
    // name, password, remote folder, port) or, for local installations, the
    // same local folder. Texts compare case-sensitively.
    bool SameRemoteAccount(const CTarget& other) const;
    bool SameLocalFolder(const CTarget& other) const;

    // The name of this target's group among the saved installations: the
    // account, folder and package folder name digested (the web address
    // plays no part), as 32 upper-case hexadecimal digits.
    wxString GetKey() const;
    // Writes the saved-installation values of this target (never a password)
    // into the current group of the settings; ReadValues reads them back
    // (host, user name, port, remote folder, web address, local folder,
    // package folder name, remote and web server flags), missing values as
    // their defaults.
    bool WriteValues(wxConfigBase& config) const;
    bool ReadValues(wxConfigBase& config);

    // Addresses composed from the target. Path pieces are percent-escaped.
    // The web address with the web login embedded after "://" (unchanged
    // without a web user name; empty when the address has no "://" or
    // nothing after it).
    wxString GetWebAddressWithLogin() const;
    // The helper script and the configuration test file in the work folder.
    wxString GetHelperScriptUrl() const;
    wxString GetConfigTestUrl() const;
    // What lies between "://" and the next "/" of the web address.
    wxString GetWebHost() const;
    wxString GetLoaderWizardUrl() const;

  private:
    bool m_remote = false;
    bool m_webServer = false;
    wxString m_packageFolderName;
    wxString m_host;
    wxString m_userName;
    wxString m_password;
    wxString m_remoteFolder;
    int32_t m_port = 0;
    wxString m_webAddress;
    wxString m_webUserName;
    wxString m_webPassword;
    wxString m_localFolder;
    wxString m_workFolderPath;
    wxString m_helperScriptName;
    wxString m_configTestFileName;
    int32_t m_spare = 0;
};
