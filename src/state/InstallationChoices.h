#pragma once
// What the saved installations read from and restore into the installer
// core. The installer core implements it; keeping it abstract lets state sit
// below the core and the transfer layer.
#include "state/StepRecord.h"
#include "state/Target.h"

#include <cstdint>
#include <wx/string.h>

class CInstallationChoices : public CTargetSource
{
  public:
    virtual void SetPackageFolderName(const wxString& name) = 0;
    virtual void SetWebAddress(const wxString& address) = 0;
    virtual void SetLocalFolder(const wxString& folder) = 0;
    virtual void SetRemote(bool remote) = 0;
    virtual void SetWebServer(bool webServer) = 0;
    virtual CStepRecord& GetSteps() = 0;
    virtual const CStepRecord& GetSteps() const = 0;
    // The transfer layer's process-wide FTP mode (active or passive).
    virtual bool IsFtpActiveMode() const = 0;
    virtual void SetFtpActiveMode(bool active) = 0;
    // Whether FTP must use TLS (the transfer layer's process-wide switch);
    // an installation that never asked for it does not.
    virtual bool IsFtpTlsRequired() const { return false; }
    virtual void SetFtpTlsRequired(bool require) {}
    // Whether SFTP uploads may send runs of small files on each thread's own
    // pipelined SFTP channel (the transfer layer's process-wide switch); an
    // installation that never switched it off may.
    virtual bool IsSftpPipelineEnabled() const { return true; }
    virtual void SetSftpPipelineEnabled(bool enabled) {}
    // How FTP uploads name their file (libcurl's CURLFTPMETHOD_* number),
    // as the account test found it; process-wide like the mode.
    virtual long GetFtpUploadMethod() const = 0;
    virtual void SetFtpUploadMethod(long method) = 0;
};

// What the saved installations need of the package descriptor.
struct CSavedPackageInfo {
    int32_t packageId = 0;    // item 1033: names the settings file's folder
    wxString productName;     // item 1000: names the settings file
    wxString productVersion;  // item 1018
    wxString packagerVersion; // item 1019
};
