/*
 * Builds the in-process wizard that the wizard tests drive. The demo manifest, merged with
 * overrides or replaced, is packed by the external packer into the run folder's package path, and
 * the package, descriptor, installer core and wizard window are built over it in that order, each
 * needing the one before. Shell commands go through system(), with every path single-quoted by
 * Quote. Events are handled only when a test calls Yield or WaitFor, so each simulated button
 * press ends with a Yield.
 */
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "support/Files.h"
#include "support/HostingEnv.h"
#include "support/gui/EventPump.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"
#include "wizard/WizardPage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace wizard_test
{

namespace
{

// Wraps text in single quotes for the shell; each quote inside becomes '\'' (close, escaped quote,
// reopen), so a'b comes out as 'a'\''b'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

using tessaly_test::ReadFile;

} // namespace

// Returns an empty string when python fails, e.g. on overrides that are not JSON; otherwise the
// merged manifest as JSON text, where an override with value null drops that key and any other
// value sets it.
std::string DemoManifestWith(const std::string& overridesJson)
{
    // A shallow merge done by python, which the test machine has anyway; a
    // null value removes the key.
    const std::string manifest = std::string(TESSALY_SOURCE_DIR) + "/examples/demo.manifest.json";
    tessaly_test::TempFolder scratch;
    const std::string overrides = scratch.File("overrides.json");
    tessaly_test::WriteFile(overrides, overridesJson);
    const std::string out = scratch.File("merged.json");
    const std::string command = "python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); "
                                "o=json.load(open(sys.argv[2])); [m.pop(k, None) if v is None else "
                                "m.__setitem__(k, v) for k, v in o.items()]; "
                                "json.dump(m, open(sys.argv[3], \"w\"))' " +
                                Quote(manifest) + " " + Quote(overrides) + " " + Quote(out);
    if (system(command.c_str()) != 0)
        return std::string();
    return ReadFile(out);
}

std::string PackDemo(const std::string& path, const std::string& manifestJson)
{
    std::string manifest = std::string(TESSALY_SOURCE_DIR) + "/examples/demo.manifest.json";
    tessaly_test::TempFolder scratch;
    // A given manifest is written next to the demo manifest rather than into scratch, so its
    // relative paths resolve against examples/; the process id keeps parallel test programs from
    // sharing one file.
    if (!manifestJson.empty()) {
        // Relative paths in the manifest are read from its folder.
        manifest =
            std::string(TESSALY_SOURCE_DIR) + "/examples/.wizard-test-" + std::to_string(getpid()) + ".json";
        tessaly_test::WriteFile(manifest, manifestJson);
    }
    const std::string messages = scratch.File("pack.txt");
    const std::string command = std::string(TESSALY_PACK) + " --manifest " + Quote(manifest) + " -o " +
                                Quote(path) + " >" + Quote(messages) + " 2>&1";
    const int status = system(command.c_str());
    // Removed whether or not packing worked.
    if (!manifestJson.empty())
        remove(manifest.c_str());
    if (status == 0)
        return std::string();
    // The packer's output went to the messages file; an empty output still yields a non-empty
    // text, so the caller's empty-means-success check holds.
    const std::string said = ReadFile(messages);
    return said.empty() ? "tessaly-pack failed" : said;
}

// The hosting stack's vsftpd as a server the user trusted before: its
// certificate is pinned in the harness's configuration folder, so that FTP
// accounts go over TLS without the certificate question.
static void TrustHostingFtpServer()
{
    const tessaly_test::HostingEnv& env = tessaly_test::HostingEnv::Get();
    if (!env["TESSALY_FTP_TLS_PIN"].empty())
        RememberTrustedCertificate(env["TESSALY_FTP_HOST"] + ":" + env["TESSALY_FTP_PORT"],
                                   env["TESSALY_FTP_TLS_PIN"]);
}

// Members are built in declaration order, so XDG_CONFIG_HOME already points at the private
// configuration folder before anything below runs and writes settings or trust pins.
WizardHarness::WizardHarness(const std::string& manifestJson)
    : m_configEnv("XDG_CONFIG_HOME", m_config.Path())
{
    const std::string packed = PackDemo(m_folder.PackagePath(), manifestJson);
    // Failures are recorded as test expectations, not thrown, so construction goes on and the
    // later steps fail on their own.
    EXPECT_EQ(packed, "");
    m_package = std::make_unique<CPackageFile>(m_folder.PackagePath());
    EXPECT_TRUE(m_package->ReadTrailer());
    m_descriptor = std::make_unique<CPackageDescriptor>();
    m_installer = std::make_unique<CInstaller>(*m_descriptor, *m_package, m_folder.ProgramPath(),
                                               m_folder.PackagePath(), "4", "1", std::string());
    CCurlManager::GlobalInit();
    TrustHostingFtpServer();
    // No parent window, so the harness owns it and deletes it in the destructor;
    // m_runConfigurationTool is passed by address and must live as long as the wizard.
    m_wizard =
        new MyWizard(nullptr, m_installer.get(), m_descriptor.get(), m_folder.ProgramPath(),
                     m_folder.PackagePath(), &m_runConfigurationTool, nullptr, 10000, wxDefaultPosition);
}

WizardHarness::~WizardHarness()
{
    if (m_wizard) {
        m_wizard->Hide();
        delete m_wizard;
    }
    // The installer is reset before the descriptor and package it was built over.
    m_installer.reset();
    m_descriptor.reset();
    m_package.reset();
}

void WizardHarness::Show(EWizardPage page)
{
    // The window is fitted to the intro page whichever page is then shown.
    m_wizard->FitToPage(m_wizard->GetPage(PAGE_INTRO));
    m_wizard->ShowPage(m_wizard->GetPage(page), true);
    m_wizard->Show();
    m_wizard->Raise();
    Yield();
}

EWizardPage WizardHarness::ShownPage() const
{
    CWizardPage* page = m_wizard->GetShownPage();
    // PAGE_NONE when no page is shown.
    return page ? page->GetNumber() : PAGE_NONE;
}

void WizardHarness::Next()
{
    // A synthetic Forward press whose event object is the wizard's own Next button, for handlers
    // that look at the source.
    wxCommandEvent press(wxEVT_BUTTON, wxID_FORWARD);
    press.SetEventObject(m_wizard->FindWindow(wxID_FORWARD));
    m_wizard->ProcessWindowEvent(press);
    Yield();
}

void WizardHarness::Back()
{
    wxCommandEvent press(wxEVT_BUTTON, wxID_BACKWARD);
    press.SetEventObject(m_wizard->FindWindow(wxID_BACKWARD));
    m_wizard->ProcessWindowEvent(press);
    Yield();
}

void WizardHarness::Yield()
{
    tessaly_test::HandlePendingEvents();
}

bool WizardHarness::WaitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    return tessaly_test::WaitFor(predicate, timeoutMs);
}

void WizardHarness::Screenshot(const std::string& name) const
{
    // Screenshots are opt-in: with TESSALY_SCREENSHOTS unset or empty nothing is taken, and a
    // failed capture only prints a note, never fails the test.
    const char* folder = getenv("TESSALY_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    const std::string command = "import -window root " + Quote(std::string(folder) + "/" + name + ".png");
    if (system(command.c_str()) != 0)
        fprintf(stderr, "screenshot %s failed\n", name.c_str());
}

} // namespace wizard_test
