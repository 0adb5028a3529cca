#pragma once
// The wizard in process: wx started once for the whole test program, a
// package packed by tessaly-pack from a manifest, an installer core built
// from it in the folder layout the stub gives the driver, and a wizard that
// is shown modelessly so that a test can move between pages, press buttons
// and look at controls. Saved installations and trust files go to a private
// configuration folder.
#include "support/DriverRunFolder.h"
#include "support/ScopedEnv.h"
#include "wizard/MyWizard.h"

#include <functional>
#include <memory>
#include <string>

class CInstaller;
class CPackageDescriptor;
class CPackageFile;

namespace wizard_test
{

// Packs examples/demo.manifest.json (or a manifest given as JSON text,
// whose relative paths are taken from examples/) into path. Empty on
// success, else what tessaly-pack said.
std::string PackDemo(const std::string& path, const std::string& manifestJson = std::string());
// The demo manifest with some top-level keys replaced (null removes a key).
std::string DemoManifestWith(const std::string& overridesJson);

class WizardHarness
{
  public:
    // Packs the demo (or manifestJson) and builds the core and the wizard.
    explicit WizardHarness(const std::string& manifestJson = std::string());
    ~WizardHarness();

    MyWizard& Wizard() { return *m_wizard; }
    CInstaller& Installer() { return *m_installer; }
    const tessaly_test::DriverRunFolder& Folder() const { return m_folder; }
    std::string ConfigFolder() const { return m_config.Path(); }

    // Shows the wizard on page (without running it modally).
    void Show(EWizardPage page = PAGE_INTRO);
    // The page the wizard shows now.
    EWizardPage ShownPage() const;
    // Presses Next or Back and lets the wizard handle it.
    void Next();
    void Back();
    // Runs the event loop until predicate holds or timeoutMs passes.
    bool WaitFor(const std::function<bool()>& predicate, int timeoutMs = 10000);
    // Handles what is pending now.
    void Yield();
    // A PNG of the whole screen, for looking at a page.
    void Screenshot(const std::string& name) const;

  private:
    tessaly_test::TempFolder m_config;
    tessaly_test::ScopedEnv m_configEnv;
    tessaly_test::DriverRunFolder m_folder;
    std::unique_ptr<CPackageFile> m_package;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
    MyWizard* m_wizard = nullptr;
    bool m_runConfigurationTool = false;
};

} // namespace wizard_test
