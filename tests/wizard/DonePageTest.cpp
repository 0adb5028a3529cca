// The done page: what it says and offers by how the installation ended, and
// what Finish records, writes and opens.
#include "PageTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"
#include "support/Files.h"
#include "wizard/WizardPage_Done.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

using namespace wizard_test;

namespace
{

// Casts the page at PAGE_DONE without a check.
WizardPage_Done* DonePage(WizardHarness& h)
{
    return static_cast<WizardPage_Done*>(h.Wizard().GetPage(PAGE_DONE));
}

// Finds a wizard button by id; wxID_FORWARD is Finish on this last page.
bool ButtonEnabled(WizardHarness& h, int id)
{
    return h.Wizard().FindWindow(id)->IsEnabled();
}

using tessaly_test::ReadFile;

// A local installation that has just written its files.
void InstalledLocally(WizardHarness& h, const std::string& folder)
{
    CInstaller& installer = h.Installer();
    installer.SetRemote(false);
    GetAccountRecord().protocol = PROTOCOL_LOCAL;
    installer.SetLocalFolder(wxString::FromUTF8(folder.c_str()));
    installer.SetPackageFolderName("demo-notes");
    installer.SetWebAddress(wxString("http://localhost/"));
    installer.SetWebServer(true);
    installer.SetStep(STEP_PACKAGE_UPLOADED, true);
    installer.SetStep(STEP_PRODUCT_VERIFIED, true);
}

// Keeps the wizard alive after Finish so that the tests can read its flags and saved state. Next
// on the done page is Finish.
void Finish(WizardHarness& h)
{
    KeepWizardAfterFinish(&h.Wizard());
    h.Next();
}

// Answers the message box the page shows and keeps its text.
class ExpectMessage : public wxExpectModal<wxMessageDialog>
{
  public:
    // Keeps only the pointer, so the caller's string must outlive the expectation.
    explicit ExpectMessage(wxString* text) : wxExpectModal<wxMessageDialog>(wxID_OK), m_text(text) {}

  protected:
    // Copies the dialog's message and answers OK in place of the user.
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        *m_text = dialog->GetMessage();
        return wxID_OK;
    }

  private:
    wxString* m_text;
};

} // namespace

TEST(DonePage, FinishRecordsTheInstallationAndAsksForTheConfigurationTool)
{
    WizardHarness h;
    RecordingShellOpener opener;
    InstalledLocally(h, h.Folder().Path() + "/site/");
    h.Show(PAGE_DONE);
    h.Screenshot("done");
    WizardPage_Done* page = DonePage(h);
    // By default the configure box is shown and checked, and the readme box is shown but
    // unchecked.
    EXPECT_TRUE(page->GetConfigureBox()->IsShown());
    EXPECT_TRUE(page->GetConfigureBox()->GetValue());
    EXPECT_TRUE(page->GetReadmeBox()->IsShown());
    EXPECT_FALSE(page->GetReadmeBox()->GetValue());
    EXPECT_TRUE(page->GetMessage()->GetLabel().Contains("The application must be configured before use."));
    // Only Finish is enabled: Back and Cancel are not.
    EXPECT_TRUE(ButtonEnabled(h, wxID_FORWARD));
    EXPECT_FALSE(ButtonEnabled(h, wxID_BACKWARD));
    EXPECT_FALSE(ButtonEnabled(h, wxID_CANCEL));

    Finish(h);
    EXPECT_TRUE(*h.Wizard().GetRunConfigurationToolFlag());
    // Nothing is opened because the readme box was left unchecked.
    EXPECT_TRUE(opener.opened.empty());

    // Read back as a later run reads it.
    std::vector<wxString> keys = SavedKeys(h.Installer());
    // Finish saves exactly one target record.
    ASSERT_EQ(keys.size(), 1u);
    CInstallConfig config(h.Installer(), h.Installer().GetDescriptor());
    CTarget target;
    ASSERT_TRUE(config.ReadTarget(keys[0], target));
    EXPECT_FALSE(target.IsRemote());
    EXPECT_EQ(target.GetLocalFolder(), wxString::FromUTF8((h.Folder().Path() + "/site/").c_str()));
    EXPECT_EQ(target.GetPackageFolderName(), "demo-notes");
    EXPECT_EQ(target.GetWebAddress(), "http://localhost/");
    CStepRecord steps{};
    ASSERT_TRUE(config.ReadSteps(keys[0], steps));
    EXPECT_TRUE(steps[STEP_PACKAGE_UPLOADED]);
    EXPECT_TRUE(steps[STEP_PRODUCT_VERIFIED]);
    // Only the configuration tool could set the configured step, and it has not run yet.
    EXPECT_FALSE(steps[STEP_PRODUCT_CONFIGURED]);
    EXPECT_EQ(config.ReadProductVersion(keys[0]), "1.0.0");

    wxString log;
    ASSERT_TRUE(h.Installer().ReadLog(log));
    EXPECT_TRUE(log.Contains("The configuration tool runs after the wizard."));
}

TEST(DonePage, AnUncheckedConfigureBoxLeavesTheToolClosed)
{
    WizardHarness h;
    InstalledLocally(h, h.Folder().Path() + "/site/");
    h.Show(PAGE_DONE);
    SetCheck(DonePage(h)->GetConfigureBox(), false);
    Finish(h);
    EXPECT_FALSE(*h.Wizard().GetRunConfigurationToolFlag());
    // Unchecking the box changes the flag but not the record, which Finish still saves.
    EXPECT_EQ(SavedKeys(h.Installer()).size(), 1u);
}

TEST(DonePage, TheReadmeIsWrittenIntoAPrivateFolderAndOpened)
{
    WizardHarness h;
    RecordingShellOpener opener;
    InstalledLocally(h, h.Folder().Path() + "/site/");
    // With TMPDIR pointing at the harness folder, the readme's path can be checked against that
    // folder.
    tessaly_test::ScopedEnv tmp("TMPDIR", h.Folder().Path());
    h.Show(PAGE_DONE);
    SetCheck(DonePage(h)->GetReadmeBox(), true);
    Finish(h);
    ASSERT_EQ(opener.opened.size(), 1u);
    // The readme is opened with the desktop's default handler.
    EXPECT_EQ(opener.opened[0].second, SHELL_DEFAULT);
    const std::string path = opener.opened[0].first.ToStdString();
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "Installer-Readme-0.txt");
    EXPECT_EQ(path.compare(0, h.Folder().Path().size(), h.Folder().Path()), 0) << path;
    EXPECT_EQ(ReadFile(path), h.Installer().GetReadme().content);
    struct stat folder;
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &folder), 0);
    // Only the owner may enter the folder the readme is written into.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(DonePage, ReadmeNamesNeverFollowLinksNorOverwrite)
{
    tessaly_test::TempFolder folder;
    // The extension is the name's, in lower case; anything but letters and
    // digits in it is dropped.
    const std::string first = WriteReadmeFile(folder.Path(), "docs/notes.TXT", "one");
    EXPECT_EQ(first.substr(first.rfind('/') + 1), "Installer-Readme-0.txt");
    const std::string odd = WriteReadmeFile(folder.Path(), "readme.x/../../evil", "two");
    // The bad name still gets the index 0 because it is written in a folder of its own.
    EXPECT_EQ(odd.substr(odd.rfind('/') + 1), "Installer-Readme-0");
    // Each call has its own folder: an earlier readme is never replaced.
    EXPECT_NE(first.substr(0, first.rfind('/')), odd.substr(0, odd.rfind('/')));
    EXPECT_EQ(ReadFile(first), "one");
    // No folder to write into: nothing.
    EXPECT_EQ(WriteReadmeFile(folder.File("missing/below"), "a.txt", "x"), "");
}

TEST(DonePage, AReadmeTheDesktopCannotOpenIsReported)
{
    WizardHarness h;
    // The opener is made to fail, so opening the readme fails.
    RecordingShellOpener opener(false);
    InstalledLocally(h, h.Folder().Path() + "/site/");
    h.Show(PAGE_DONE);
    SetCheck(DonePage(h)->GetReadmeBox(), true);
    wxString message;
    // Runs Finish and expects exactly one message box, which ExpectMessage answers.
    wxTEST_DIALOG(Finish(h), ExpectMessage(&message));
    EXPECT_TRUE(message.Contains("There is a problem opening the Readme file")) << message;
    EXPECT_TRUE(message.Contains("Installer-Readme-0.txt")) << message;
    // Finish still completes.
    EXPECT_EQ(SavedKeys(h.Installer()).size(), 1u);
}

TEST(DonePage, AfterADeclinedRetryOnlyTheProblemIsShownAndTheProgressRecorded)
{
    WizardHarness h;
    RecordingShellOpener opener;
    InstalledLocally(h, h.Folder().Path() + "/site/");
    h.Installer().SetStep(STEP_PRODUCT_VERIFIED, false);
    h.Wizard().SetErrorSeen(true);
    h.Show(PAGE_DONE);
    h.Screenshot("done-error");
    WizardPage_Done* page = DonePage(h);
    EXPECT_TRUE(page->GetMessage()->GetLabel().StartsWith("A problem occurred during installation."));
    EXPECT_FALSE(page->GetReadmeBox()->IsShown());
    EXPECT_FALSE(page->GetConfigureBox()->IsShown());
    Finish(h);
    // After an error the tool is not asked for, whatever the hidden box held.
    EXPECT_FALSE(*h.Wizard().GetRunConfigurationToolFlag());
    EXPECT_TRUE(opener.opened.empty());
    std::vector<wxString> keys = SavedKeys(h.Installer());
    ASSERT_EQ(keys.size(), 1u);
    CInstallConfig config(h.Installer(), h.Installer().GetDescriptor());
    CStepRecord steps{};
    // The read's result is not checked; the expectations below rest on the zero-initialised steps.
    config.ReadSteps(keys[0], steps);
    EXPECT_TRUE(steps[STEP_PACKAGE_UPLOADED]);
    EXPECT_FALSE(steps[STEP_PRODUCT_VERIFIED]);
}

TEST(DonePage, ConfiguringSetsTheFlagThoughTheBoxCannotChange)
{
    WizardHarness h;
    InstalledLocally(h, h.Folder().Path() + "/site/");
    // The start mode is set to configure, which decides what the page offers.
    h.Installer().GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, START_CONFIGURE);
    h.Show(PAGE_DONE);
    WizardPage_Done* page = DonePage(h);
    EXPECT_FALSE(page->GetReadmeBox()->IsShown());
    // The box is checked and disabled, so Finish always asks for the tool.
    EXPECT_FALSE(page->GetConfigureBox()->IsEnabled());
    EXPECT_TRUE(page->GetConfigureBox()->GetValue());
    EXPECT_TRUE(
        page->GetMessage()->GetLabel().StartsWith("Please click Finish to exit this wizard and configure"));
    Finish(h);
    EXPECT_TRUE(*h.Wizard().GetRunConfigurationToolFlag());
}

TEST(DonePage, ARemoteServerWithoutPermissionsGetsTheChmodNotice)
{
    WizardHarness h;
    InstalledLocally(h, h.Folder().Path() + "/site/");
    h.Installer().SetRemote(true);
    GetAccountRecord().protocol = PROTOCOL_SFTP;
    h.Installer().GetServerCapabilities().permissionsCanBeSet = false;
    wxString notice;
    // The notice comes as the page is shown, not at Finish, and lists each mode with its path.
    wxTEST_DIALOG(h.Show(PAGE_DONE), ExpectMessage(&notice));
    EXPECT_TRUE(notice.StartsWith("The SFTP server does not support the setting")) << notice;
    EXPECT_TRUE(notice.Contains("777 data/\n")) << notice;
    EXPECT_TRUE(notice.Contains("666 config.php\n")) << notice;
}

// An interactive post-install page opens at Finish only when the web server
// runs; otherwise the user is told to come back.
TEST(DonePage, TheInteractivePostInstallPageOpensOnlyWithAWebServer)
{
    const std::string manifest = DemoManifestWith(R"({"flags": {"local_installation_allowed": true,
        "folder_name_may_change": true, "permissions_warning": true, "post_install_interactive": true}})");
    // The same manifest is run once with a web server and once without one.
    for (bool webServer : {true, false}) {
        WizardHarness h(manifest);
        RecordingShellOpener opener;
        InstalledLocally(h, h.Folder().Path() + "/site/");
        h.Installer().SetWebServer(webServer);
        h.Show(PAGE_DONE);
        const wxString message = DonePage(h)->GetMessage()->GetLabel();
        Finish(h);
        if (webServer) {
            EXPECT_TRUE(message.Contains("Click Finish to configure Demo Notes.")) << message;
            ASSERT_EQ(opener.opened.size(), 1u);
            // The URL is the web address plus the package folder and the post-install script's
            // path.
            EXPECT_TRUE(
                opener.opened[0].first.StartsWith("http://localhost/demo-notes/install/post-install.php"))
                << opener.opened[0].first;
            // Opened with SHELL_OPEN, whereas the readme test expects SHELL_DEFAULT.
            EXPECT_EQ(opener.opened[0].second, SHELL_OPEN);
            EXPECT_TRUE(h.Installer().GetStep(STEP_POST_INSTALL_SCRIPT));
        } else {
            EXPECT_TRUE(message.Contains("You may need to run this installer again")) << message;
            EXPECT_TRUE(opener.opened.empty());
            EXPECT_FALSE(h.Installer().GetStep(STEP_POST_INSTALL_SCRIPT));
        }
        CInstallConfig config(h.Installer(), h.Installer().GetDescriptor());
        CStepRecord steps{};
        ASSERT_EQ(SavedKeys(h.Installer()).size(), 1u);
        config.ReadSteps(SavedKeys(h.Installer())[0], steps);
        // The saved step matches whether the script's page was opened.
        EXPECT_EQ(steps[STEP_POST_INSTALL_SCRIPT], webServer);
    }
}
