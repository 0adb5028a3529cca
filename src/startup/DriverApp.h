#pragma once
// The application object. The whole run happens inside OnInit: the windows
// it shows are modal, and OnInit always answers false, so the framework never
// enters a main loop and the process ends when OnInit returns.
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/intl.h>

class CPackageDescriptor;

// The stub waits on this semaphore until the driver has started up.
inline constexpr const char* kStubSemaphoreName = "package_tessaly_semaphore";

// Releases the stub's semaphore by one when it exists. Always true.
bool ReleaseStubSemaphore();

class Driver_App : public wxApp
{
  public:
    Driver_App();
    ~Driver_App() override;

    bool OnInit() override;

    // The run: checks the command line (program path, installation executable,
    // two stub version parts, and in the six-argument form an ignored argument
    // and a preset file), opens the package, builds the installer core, sets up
    // translations and signals the stub. A driver mismatch ends the process
    // with status 588.
    void Run(const std::vector<wxString>& args);

    // Loads the "driver" catalog for the system's language, else for the
    // package's default language.
    bool SetUpTranslations(const CPackageDescriptor& descriptor, const std::string& programFolder);
    bool LoadDriverCatalog(const std::string& programFolder);

    wxLocale* GetLocale() const { return m_locale; }

  private:
    wxLocale* m_locale = nullptr;
};

wxDECLARE_APP(Driver_App);
