// The actions page in a real wizard: what each step shows, progress shown
// at a human rate however often it comes, and a local installation of the
// demo run through the whole chain to the done page.
#include "WebServerPageTestSupport.h"

#include "support/DriverRunFolder.h"
#include "transfer/InstallerListener.h"
#include "wizard/WizardPage_Actions.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/Wizard_Panel_Actions.h"
#include "wizard/Wizard_Panel_HTTP.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace web_page_test;
using wizard_test::WizardHarness;

namespace
{

// Casts whatever the wizard holds at PAGE_ACTIONS without a check, so it is valid only while that
// slot holds a WizardPage_Actions.
WizardPage_Actions* ActionsPage(WizardHarness& h)
{
    return static_cast<WizardPage_Actions*>(h.Wizard().GetPage(PAGE_ACTIONS));
}

// File defaults to empty and clearFile to false. In the table below, an empty task or file leaves
// the row as the step before set it, and clearFile empties the file row: the STEP_LOADERS case
// expects an empty file row.
CInstallActions::StepTexts Texts(const char* task, const char* file = "", bool clearFile = false)
{
    CInstallActions::StepTexts texts;
    texts.task = task;
    texts.file = file;
    texts.clearFile = clearFile;
    return texts;
}

// Every case runs on one page in table order, so each expects what the one before it left behind.
// For example, step 13 sends no file but still expects "Connecting to server", and
// STEP_PERMISSIONS keeps "Upload Progress:" from the loader upload before it.
TEST(ActionsPageTest, EachStepShowsItsRows)
{
    WizardHarness h;
    WizardPage_Actions* page = ActionsPage(h);
    Wizard_Panel_Actions* panel = page->GetPanel();
    // Step and texts are what is sent; the remaining fields are the labels expected afterwards.
    // timeRows is the expected enabled state of both the speed row and the item gauge.
    struct Case {
        int step;
        CInstallActions::StepTexts texts;
        const char* task;
        const char* fileCaption;
        const char* file;
        const char* overallCaption;
        const char* remaining;
        bool timeRows;
    } cases[] = {
        {STEP_UPLOAD_PACKAGE, Texts("Transferring Package", "Connecting to server"), "Transferring Package",
         "Step:", "Connecting to server", "Overall Progress:", "Calculating...", true},
        {13, Texts("Creating package folder structure on server"),
         "Creating package folder structure on server", "Step:", "Connecting to server",
         "Overall Progress:", "", false},
        {14, Texts("Uploading package archive"), "Uploading package archive", "Step:", "Connecting to server",
         "Overall Progress:", "", true},
        {STEP_LOADERS, Texts("Installing Quarvel Loaders", "", true), "Installing Quarvel Loaders",
         "Step:", "", "Overall Progress:", "", false},
        {STEP_LOADER_DOWNLOAD, Texts("", "Downloading Loaders to local machine"),
         "Installing Quarvel Loaders", "Step:", "Downloading Loaders to local machine",
         "Download Progress:", "", false},
        {STEP_LOADER_UPLOAD, Texts("", "Uploading Loaders to target server"), "Installing Quarvel Loaders",
         "Step:", "Uploading Loaders to target server", "Upload Progress:", "", false},
        {STEP_PERMISSIONS, Texts("Setting package file and folder permissions"),
         "Setting package file and folder permissions", "Step:", "Uploading Loaders to target server",
         "Upload Progress:", "", false},
        {STEP_REMOVE_REMOTE, Texts("Removing partial installation", "Connecting to server"),
         "Removing partial installation", "Step:", "Connecting to server", "Upload Progress:", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // An empty progress report is sent before each step's texts, and both gauges are expected
        // to stand at zero afterwards.
        page->OnSessionProgress(CSessionProgress());
        page->OnSessionStepTexts(c.step, c.texts);
        EXPECT_EQ(c.task, panel->taskText->GetLabelText());
        EXPECT_EQ(c.fileCaption, panel->fileCaption->GetLabelText());
        EXPECT_EQ(c.file, panel->fileText->GetLabelText());
        EXPECT_EQ(c.overallCaption, panel->overallCaption->GetLabelText());
        EXPECT_EQ(c.remaining, panel->remainingText->GetLabelText());
        // Only STEP_UPLOAD_PACKAGE and step 14 expect the speed row and item gauge enabled; every
        // other step has them disabled.
        EXPECT_EQ(c.timeRows, panel->speedText->IsEnabled());
        EXPECT_EQ(c.timeRows, panel->itemGauge->IsEnabled());
        EXPECT_EQ(0, panel->itemGauge->GetValue());
        EXPECT_EQ(0, panel->overallGauge->GetValue());
    }
}

// A report of the upload, as the session hands it on.
CSessionProgress Upload(int file, int files, int permille)
{
    // The item gauge takes permille as given and the overall gauge half of it. Upload(4, 11, 430)
    // sets item 430 and overall 215, with texts "430KB of 1000KB (43%)" and "430KB of 2000KB
    // (21%)". The caption counts from one, so it reads "File 5/11:".
    CSessionProgress progress;
    progress.step = STEP_UPLOAD_PACKAGE;
    progress.index = file;
    progress.count = files;
    CProgressView& view = progress.view;
    view.showFileName = true;
    view.fileName = wxString::Format("file-%d & co.php", file);
    view.showFileLabel = true;
    view.fileLabel = wxString::Format("File %d/%d:", file + 1, files);
    view.setGauges = true;
    view.itemPermille = permille;
    view.overallPermille = permille / 2;
    view.itemText = wxString::Format("%dKB of 1000KB (%d%%)", permille, permille / 10);
    view.overallText = wxString::Format("%dKB of 2000KB (%d%%)", permille, permille / 20);
    view.speedText = "812.4KB/s";
    view.elapsedText = "00:07";
    view.remainingText = "Calculating...";
    return progress;
}

TEST(ActionsPageTest, ProgressIsShownAtAHumanRate)
{
    WizardHarness h;
    h.Show(PAGE_REVIEW);
    WizardPage_Actions* page = ActionsPage(h);
    Wizard_Panel_Actions* panel = page->GetPanel();
    // Shown as on the way back, so that no installation starts.
    h.Wizard().ShowPage(page, false);
    // Puts the page on the upload step, so the reports below are shown in the upload's rows.
    page->OnSessionStepTexts(STEP_UPLOAD_PACKAGE, Texts("Transferring Package", "Connecting to server"));

    // A burst is merged: what it ends with is shown a moment later.
    const auto start = std::chrono::steady_clock::now();
    // permille / 100 runs the file index from 0 to 10, so the last call is Upload(10, 11, 1000):
    // caption "File 11/11:", item gauge 1000, overall gauge 500.
    for (int permille = 1; permille <= 1000; ++permille)
        page->OnSessionProgress(Upload(permille / 100, 11, permille));
    const auto took = std::chrono::steady_clock::now() - start;
    // The not-yet-shown checks hold only if the whole burst finished within 80 ms. A slower
    // machine could already have shown a later report, so the checks are skipped there.
    if (took < std::chrono::milliseconds(80)) {
        EXPECT_LE(panel->itemGauge->GetValue(), 1);
        EXPECT_NE("File 11/11:", panel->fileCaption->GetLabelText());
    }
    // Up to 2 s is allowed for the burst's last report to reach the panel.
    ASSERT_TRUE(h.WaitFor([&] { return panel->itemGauge->GetValue() == 1000; }, 2000));
    EXPECT_EQ(500, panel->overallGauge->GetValue());
    EXPECT_EQ("File 11/11:", panel->fileCaption->GetLabelText());
    // A name from the package is shown as it is, "&" included.
    EXPECT_EQ("file-10 & co.php", panel->fileText->GetLabelText());
    EXPECT_EQ("1000KB of 1000KB (100%)", panel->itemBytes->GetLabelText());
    EXPECT_EQ("812.4KB/s", panel->speedText->GetLabelText());

    // Nothing new for a long while: only the times change.
    CSessionProgress stalled = Upload(10, 11, 400);
    // timesOnly keeps this report's gauges and byte texts (400) off the panel, so the checks below
    // still expect 1000 and the earlier bytes. stalled puts its remaining text in place.
    stalled.view.timesOnly = true;
    stalled.view.stalled = true;
    stalled.view.remainingText = "Transfer stalled...";
    stalled.view.elapsedText = "01:15:10";
    page->OnSessionProgress(stalled);
    ASSERT_TRUE(
        h.WaitFor([&] { return panel->remainingText->GetLabelText() == "Transfer stalled..."; }, 2000));
    // The speed row is emptied even though the report still carries "812.4KB/s".
    EXPECT_EQ("", panel->speedText->GetLabelText());
    EXPECT_EQ("01:15:10", panel->elapsedText->GetLabelText());
    EXPECT_EQ(1000, panel->itemGauge->GetValue());
    EXPECT_EQ("1000KB of 1000KB (100%)", panel->itemBytes->GetLabelText());

    // How the page looks in the middle of an upload.
    page->OnSessionStepTexts(STEP_UPLOAD_PACKAGE, Texts("Transferring Package", "Connecting to server"));
    page->OnSessionProgress(Upload(4, 11, 430));
    // The wait's result is not checked; the screenshot is taken either way.
    h.WaitFor([&] { return panel->itemGauge->GetValue() == 430; }, 2000);
    SettleAndShoot(h, "actions-page-uploading");
}

TEST(ActionsPageTest, LocalInstallRunsTheChainToTheDonePage)
{
    // Skips unless the site named "wizard-actions" on the local hosting stack runs.
    LocalSite site("wizard-actions");
    if (!site.Runs())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    // The account record is global, so it is reset here and again at the end, keeping this test's
    // account out of other tests.
    GetAccountRecord() = CAccountRecord();
    WizardHarness h;
    DialogAnswers dialogs;
    ASSERT_TRUE(PrepareLocalTarget(h, site));
    CInstaller& installer = h.Installer();
    h.Show(PAGE_HTTP);
    static_cast<WizardPage_HTTP*>(h.Wizard().GetPage(PAGE_HTTP))->GetPanel()->GetUrl()->SetValue(site.Url());
    h.Next();
    // A failure shows as either the review page or a dialog. The wait lasts up to 60 s, and the
    // dialog's text is printed if the page was not reached.
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_REVIEW || !dialogs.shown.empty(); }, 60000));
    ASSERT_EQ(PAGE_REVIEW, h.ShownPage()) << dialogs.shown.back();

    Wizard_Panel_Actions* panel = ActionsPage(h)->GetPanel();
    h.Next();
    ASSERT_EQ(PAGE_ACTIONS, h.ShownPage());
    // The forward button stays disabled while the installation runs.
    EXPECT_FALSE(h.Wizard().FindWindow(wxID_FORWARD)->IsEnabled());
    bool shot = false;
    // Polls for up to 120 s. The screenshot is taken once, the first time the actions page shows a
    // task.
    ASSERT_TRUE(h.WaitFor(
        [&] {
            if (!shot && h.ShownPage() == PAGE_ACTIONS && !panel->taskText->GetLabelText().empty()) {
                shot = true;
                SettleAndShoot(h, "actions-page-local");
            }
            return h.ShownPage() == PAGE_DONE;
        },
        120000))
        << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());

    EXPECT_FALSE(h.Wizard().IsErrorSeen());
    EXPECT_EQ(1000, panel->itemGauge->GetValue());
    EXPECT_EQ(1000, panel->overallGauge->GetValue());
    EXPECT_TRUE(installer.GetStep(STEP_PACKAGE_UPLOADED));
    EXPECT_TRUE(installer.GetStep(STEP_PRODUCT_VERIFIED));
    const std::string app = site.Folder() + "demo-notes/";
    EXPECT_TRUE(Exists(app + "index.php"));
    EXPECT_TRUE(Exists(app + "data/installed.txt")) << "the post-install script ran";
    // The work folder is named by the installer; after a finished installation it must not be left
    // in the application folder.
    EXPECT_FALSE(Exists(app + installer.GetWorkFolderName().ToStdString())) << "the work folder is gone";
    // The script's reply was shown, and nothing else.
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_TRUE(dialogs.shown[0].Contains("Demo Notes is ready.")) << dialogs.shown[0];
    GetAccountRecord() = CAccountRecord();
}

TEST(ActionsPageTest, WordPressUploadKeepsTheWindowResponsive)
{
    LocalSite site("wizard-wordpress");
    if (!site.Runs() || !Exists("/usr/share/wordpress/index.php"))
        GTEST_SKIP() << "needs the hosting stack and Debian's wordpress package";
    // The site belongs to the FTP account, which uploads into it.
    ASSERT_EQ(0, system(("chown " + site.Var("TESSALY_WEB_USER") + " '" + site.Folder() + "'").c_str()));
    // The tree with its links followed, as the packager reads a folder.
    tessaly_test::TempFolder payload;
    // tar -h copies the targets of links, so the payload holds real files in a temporary folder.
    ASSERT_EQ(
        0, system(("tar -C /usr/share -chf - wordpress 2>/dev/null | tar -C '" + payload.Path() + "' -xf -")
                      .c_str()));
    // The manifest points the app at the copied tree, with no post-install page, permissions or
    // config files.
    WizardHarness h(wizard_test::DemoManifestWith(
        "{\"app\": \"" + payload.Path() +
        "/wordpress\", \"package_folder\": \"wordpress\", "
        "\"post_install_page\": null, \"permissions\": {}, \"config_files\": {}}"));
    DialogAnswers dialogs;
    CInstaller& installer = h.Installer();
    CInstallSession& session = h.Wizard().GetSession();
    installer.SetRemote(true);
    CAccountFields account;
    account.host = site.Var("TESSALY_FTP_HOST");
    account.port = site.Var("TESSALY_FTP_PORT");
    account.userName = site.Var("TESSALY_FTP_USER");
    account.password = site.Var("TESSALY_FTP_PASS");
    // The upload goes into the FTP web folder plus this site's name.
    account.folder = site.Var("TESSALY_FTP_WEB_FOLDER") + "/" + site.Name();
    session.ResetAccount();
    // If TestAccount returns false, the test waits until no worker runs, the remote account is
    // verified and a web address was found.
    if (!session.TestAccount(account)) {
        ASSERT_TRUE(h.WaitFor(
            [&] {
                return installer.Workers().GetWorkerCount() == 0 &&
                       installer.IsVerified(VERIFIED_REMOTE_ACCOUNT) && !session.FoundWebAddress().empty();
            },
            60000))
            << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());
    }
    h.Show(PAGE_HTTP);
    // The address found by the account test is expected to be offered on the web server page.
    EXPECT_EQ(site.Url(),
              static_cast<WizardPage_HTTP*>(h.Wizard().GetPage(PAGE_HTTP))->GetPanel()->GetUrl()->GetValue());
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_REVIEW || !dialogs.shown.empty(); }, 60000));
    ASSERT_EQ(PAGE_REVIEW, h.ShownPage()) << dialogs.shown.back();

    // Between two turns of the event loop the GUI thread handles whatever
    // arrived; the longest turn is how long the window was unresponsive.
    Wizard_Panel_Actions* panel = ActionsPage(h)->GetPanel();
    h.Next();
    using Clock = std::chrono::steady_clock;
    // Each call of the predicate comes from one turn of the event loop, so the gap between two
    // calls is how long the loop was busy.
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    bool shot = false;
    ASSERT_TRUE(h.WaitFor(
        [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            const int overall = panel->overallGauge->GetValue();
            // The screenshot is taken once, while the overall gauge is between 300 and 700 of
            // 1000.
            if (!shot && h.ShownPage() == PAGE_ACTIONS && overall > 300 && overall < 700) {
                shot = true;
                SettleAndShoot(h, "actions-page-wordpress");
                // Restarts the clock so that the screenshot's own time is not counted as a turn of
                // the loop.
                last = Clock::now();
            }
            return h.ShownPage() == PAGE_DONE;
        },
        300000))
        << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());
    const long long longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    fprintf(stderr, "longest turn of the event loop during the upload: %lld ms\n", longestMs);
    // Fails if any turn of the loop took a second or more.
    EXPECT_LT(longestMs, 1000);
    EXPECT_FALSE(h.Wizard().IsErrorSeen());
    EXPECT_TRUE(Exists(site.Folder() + "wordpress/wp-includes/version.php"));
}

} // namespace

// A transfer of unknown size (the loaders fetched by the server itself)
// reports only that it is alive: the gauges pulse, at a human rate however
// often it reports, and stand full when it is over, until the next step.
TEST(ActionsPageTest, ActivityPulsesTheGaugesAndItsEndFillsThem)
{
    WizardHarness h;
    h.Show(PAGE_REVIEW);
    WizardPage_Actions* page = ActionsPage(h);
    Wizard_Panel_Actions* panel = page->GetPanel();
    h.Wizard().ShowPage(page, false);
    MyWizard& wizard = h.Wizard();
    // Reports for STEP_LOADER_RELAY go through the wizard, as the session's own reports do.
    wizard.OnStepTexts(STEP_LOADER_RELAY, Texts("", "Transferring Loaders from Quarvel to target server"));

    // Pulses are counted from here, so any pulses from before are not included.
    const int before = page->GetPulseCount();
    const auto start = std::chrono::steady_clock::now();
    // About fifty rounds of 50 reports each, roughly 2500 in all, are expected to give only 2 to 8
    // pulses.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
        for (int i = 0; i < 50; ++i)
            wizard.OnActivity(false);
        // Yielding lets the page's timers run, and pulses happen only then.
        h.Yield();
        wxMilliSleep(10);
    }
    SettleAndShoot(h, "actions-page-activity");
    const int pulses = page->GetPulseCount() - before;
    EXPECT_GE(pulses, 2);
    EXPECT_LE(pulses, 8);

    // The end of the transfer sets both gauges to kGaugeRange at once.
    wizard.OnActivity(true);
    const int full = Wizard_Panel_Actions::kGaugeRange;
    EXPECT_EQ(full, panel->itemGauge->GetValue());
    EXPECT_EQ(full, panel->overallGauge->GetValue());
    h.Yield();
    // No further pulse comes after the end, even after a yield.
    EXPECT_EQ(pulses, page->GetPulseCount() - before);

    wizard.OnStepTexts(STEP_PERMISSIONS, Texts("Setting package file and folder permissions"));
    // The next step's texts bring both gauges back to zero.
    EXPECT_EQ(0, panel->itemGauge->GetValue());
    EXPECT_EQ(0, panel->overallGauge->GetValue());
}
