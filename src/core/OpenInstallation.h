#pragma once
// Start-up, as the driver (started by the stub) and tessaly-install (started
// by hand) share it: the installation executable checked and its package
// read, the descriptor loaded and the installer core built. They differ only
// in where the program folder is, and in how they show a failure.
#include <memory>
#include <string>
#include <wx/string.h>

class CInstaller;
class CPackageDescriptor;
class CPackageFile;

enum class EOpenFailure { NONE, NOT_FOUND, CORRUPT, DRIVER_MISMATCH };

struct COpenedInstallation {
    EOpenFailure failure = EOpenFailure::NONE;
    // The core refers to the package and the descriptor: they outlive it
    // (members are destroyed in reverse order).
    std::unique_ptr<CPackageFile> package;
    std::unique_ptr<CPackageDescriptor> descriptor;
    std::unique_ptr<CInstaller> installer;

    COpenedInstallation();
    COpenedInstallation(COpenedInstallation&&) noexcept;
    COpenedInstallation& operator=(COpenedInstallation&&) noexcept;
    ~COpenedInstallation();
};

// Paths in the system's narrow encoding. programPath names the driver in
// the program folder, which receives what the package unpacks (its
// translations); presetPath may be empty.
COpenedInstallation OpenInstallation(const std::string& installerPath, const std::string& programPath,
                                     const std::string& stubVersion1, const std::string& stubVersion2,
                                     const std::string& presetPath);

// What the person is told (translated when a catalogue is loaded).
wxString OpenFailureText(EOpenFailure failure, const wxString& installerPath);
