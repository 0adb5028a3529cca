// The local folder page in a real wizard: what the folder text allows, the
// folder created level by level after the question, the refusals that keep
// the user on the page, and the work folders of earlier runs removed.
#include "ReportingTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "core/InstallerModel.h"
#include "support/TestPackage.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/Wizard_Panel_Install_Loc.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using wizard_test::WizardHarness;

namespace
{

// True only when stat succeeds and the path is a directory; a missing path or a plain file gives
// false.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Switched to local before showing, so the wizard presents the local folder page. Returns the
// panel, which holds the fields under test.
Wizard_Panel_Install_Loc& ShowPage(WizardHarness& h)
{
    h.Installer().SetRemote(false);
    h.Show(PAGE_INSTALL_LOC);
    return *static_cast<WizardPage_Install_Loc*>(h.Wizard().GetPage(PAGE_INSTALL_LOC))->GetPanel();
}

bool NextEnabled(WizardHarness& h)
{
    return h.Wizard().FindWindow(wxID_FORWARD)->IsEnabled();
}

} // namespace

// Whitespace alone counts as empty: "   " disables Next just as "" does.
TEST(LocalFolderTest, FolderTextDecidesNext)
{
    WizardHarness h;
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::ExpectFieldsLabelled(&panel);
    EXPECT_EQ(panel.GetDescription()->GetLabel(),
              "This installer will create an install folder called 'demo-notes'");
    EXPECT_TRUE(panel.GetChangeButton()->IsShown());
    h.Screenshot("local-folder-page");

    panel.GetFolderField()->SetValue("   ");
    EXPECT_FALSE(NextEnabled(h));
    panel.GetFolderField()->SetValue("/srv/www");
    EXPECT_TRUE(NextEnabled(h));
    panel.GetFolderField()->SetValue("");
    EXPECT_FALSE(NextEnabled(h));
}

TEST(LocalFolderTest, ContinuedInstallationShowsItsFolderFixed)
{
    WizardHarness h;
    // Continue mode is set in the model's start phase, so the page shows the saved folder fixed:
    // read-only text, Browse disabled, and Next open.
    h.Installer().GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, START_CONTINUE);
    h.Installer().SetLocalFolder("/srv/saved/");
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    EXPECT_EQ(panel.GetFolder(), "/srv/saved/");
    EXPECT_FALSE(panel.GetFolderField()->IsEditable());
    EXPECT_FALSE(panel.GetBrowseButton()->IsEnabled());
    EXPECT_TRUE(NextEnabled(h));
}

TEST(LocalFolderTest, NewFolderIsCreatedLevelByLevelAfterTheQuestion)
{
    // None of site, site/a or site/a/b exists yet, so each level must be created after the single
    // Yes.
    tessaly_test::TempFolder scratch;
    const std::string target = scratch.File("site/a/b");
    WizardHarness h;
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;
    boxes.answers = {wxID_YES};

    // The surrounding spaces are trimmed, and a trailing slash is added: the stored folder is
    // target + "/".
    panel.GetFolderField()->SetValue("  " + target + "  ");
    h.Next();
    // The page change may not happen at once. WaitFor gives it up to 30000 ms, and ASSERT ends the
    // test if it never comes.
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000));

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, target + "/ does not exist.\nWould you like to create this folder?");
    EXPECT_TRUE(boxes.shown[0].style & wxYES_NO);
    EXPECT_TRUE(IsFolder(scratch.File("site")));
    EXPECT_TRUE(IsFolder(scratch.File("site/a")));
    EXPECT_TRUE(IsFolder(target));
    EXPECT_EQ(h.Installer().GetLocalFolder(), target + "/");
    // The work folder is made inside the package folder demo-notes, below the chosen folder.
    const std::string work = target + "/demo-notes/" + h.Installer().GetWorkFolderName().ToStdString();
    EXPECT_TRUE(IsFolder(work));
}

// The scratch folder exists, so no question is asked. A leftover work folder from an earlier run
// is removed and a new one created.
TEST(LocalFolderTest, OldWorkFoldersGoAndAnExistingFolderAsksNothing)
{
    tessaly_test::TempFolder scratch;
    WizardHarness h;
    // An earlier run's work folder holds only what this package puts there.
    const std::string leftover = scratch.File("demo-notes/kdr-work-dir-000000000001");
    const std::string helper = h.Installer().GetHelperScriptName().ToStdString();
    ASSERT_FALSE(helper.empty());
    // The leftover holds only an empty tmp folder and the package's helper script, matching what
    // this package places in a work folder.
    ASSERT_EQ(system(("mkdir -p '" + leftover + "/tmp' && touch '" + leftover + "/" + helper + "'").c_str()),
              0);
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;

    panel.GetFolderField()->SetValue(scratch.Path());
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000));

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(IsFolder(leftover));
    EXPECT_TRUE(IsFolder(scratch.File("demo-notes/" + h.Installer().GetWorkFolderName().ToStdString())));
}

// A folder that already holds an installation is replaced only after the
// question, asked once: No keeps the page and the files, Yes leads on.
TEST(LocalFolderTest, AnEarlierInstallationIsReplacedOnlyAfterTheQuestion)
{
    tessaly_test::TempFolder scratch;
    const std::string other = scratch.File("demo-notes/index.php");
    ASSERT_EQ(system(("mkdir -p '" + scratch.File("demo-notes") + "'").c_str()), 0);
    tessaly_test::WriteFile(other, "another application");
    WizardHarness h;
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;
    const std::string question = "Replace existing target?\n\nThe folder 'demo-notes' already exists";

    boxes.answers = {wxID_NO};
    panel.GetFolderField()->SetValue(scratch.Path());
    h.Next();
    // The result of WaitFor is not checked here; the count ASSERT below fails instead if no box
    // appeared.
    h.WaitFor([&] { return !boxes.shown.empty(); }, 5000);
    h.Yield();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message.ToStdString().substr(0, question.size()), question);
    EXPECT_TRUE(boxes.shown[0].style & wxYES_NO);
    EXPECT_EQ(h.ShownPage(), PAGE_INSTALL_LOC);
    EXPECT_TRUE(NextEnabled(h));
    EXPECT_TRUE(panel.GetFolderField()->IsEditable());
    EXPECT_EQ(panel.GetFolder(), scratch.Path() + "/");
    // A predicate that is never true just runs events for 300 ms before the screenshot.
    h.WaitFor([] { return false; }, 300);
    h.Screenshot("local-folder-clash");
    // After No, no work folder is created under the existing demo-notes.
    EXPECT_FALSE(IsFolder(scratch.File("demo-notes/" + h.Installer().GetWorkFolderName().ToStdString())));

    boxes.shown.clear();
    boxes.answers = {wxID_YES};
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message.ToStdString().substr(0, question.size()), question);
    // After Yes the page moves on, and the earlier index.php is still present.
    EXPECT_TRUE(tessaly_test::FileExists(other));
}

// Each refusal keeps the page editable, and Next checks everything again.
struct Refusal {
    const char* name;
    // Below the scratch folder unless it is relative.
    std::string typed;
    // The answer to the first message box.
    int answer;
    // How the message boxes begin; "{}" stands for the scratch folder.
    std::vector<std::string> begins;
};

class LocalFolderRefusal : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(LocalFolderRefusal, StaysOnThePage)
{
    const Refusal& refusal = GetParam();
    tessaly_test::TempFolder scratch;
    tessaly_test::WriteFile(scratch.File("plain-file"), "not a folder");
    // A leading '/' means "below scratch": "/new/site" becomes scratch + "/new/site". "srv/www" is
    // used as typed, so it stays relative.
    const std::string typed = refusal.typed[0] == '/' ? scratch.Path() + refusal.typed : refusal.typed;
    WizardHarness h;
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    reporting_test::MessageBoxes boxes;

    // Two rounds with the same answer show that a second Next runs every check again and shows the
    // same boxes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A second Next repeats every check.
        boxes.shown.clear();
        boxes.answers = {refusal.answer};
        panel.GetFolderField()->SetValue(typed);
        h.Next();
        h.WaitFor([&] { return boxes.shown.size() >= refusal.begins.size(); }, 5000);
        h.Yield();

        ASSERT_EQ(boxes.shown.size(), refusal.begins.size());
        for (size_t i = 0; i < refusal.begins.size(); ++i) {
            std::string begins = refusal.begins[i];
            // Only the first "{}" in each expected beginning is replaced with the scratch path.
            const size_t at = begins.find("{}");
            if (at != std::string::npos)
                begins.replace(at, 2, scratch.Path());
            EXPECT_EQ(boxes.shown[i].message.ToStdString().substr(0, begins.size()), begins);
        }
        EXPECT_EQ(h.ShownPage(), PAGE_INSTALL_LOC);
        EXPECT_TRUE(panel.GetFolderField()->IsEditable());
        EXPECT_TRUE(NextEnabled(h));
        // Checks that the folder "new" under scratch still does not exist after the round.
        EXPECT_FALSE(IsFolder(scratch.File("new")));
    }
}

// Relative gets one box, answered OK. Declined answers No to the create question. Uncreatable
// answers Yes, but plain-file is a file, so creation fails and a second box follows. The last
// argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    LocalFolderTest, LocalFolderRefusal,
    ::testing::Values(Refusal{"Relative", "srv/www", wxID_OK, {"Please enter an absolute path."}},
                      Refusal{"Declined", "/new/site", wxID_NO, {"{}/new/site/ does not exist.\n"}},
                      Refusal{"Uncreatable",
                              "/plain-file/site",
                              wxID_YES,
                              {"{}/plain-file/site/ does not exist.\n",
                               "Unable to create folder:\n{}/plain-file/site\n"}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(LocalFolderTest, WithoutAPackageFolderFilesGoIntoTheChosenFolder)
{
    // With package_folder null there is no package folder: files go straight into the chosen
    // folder, the description says so, and the change button is hidden.
    WizardHarness h(wizard_test::DemoManifestWith(R"({"package_folder": null})"));
    ASSERT_EQ(h.Installer().GetPackageFolderName(), "");
    Wizard_Panel_Install_Loc& panel = ShowPage(h);
    EXPECT_EQ(panel.GetDescription()->GetLabel(),
              "This installer will save files and folders into the location specified below.");
    EXPECT_FALSE(panel.GetChangeButton()->IsShown());
}
