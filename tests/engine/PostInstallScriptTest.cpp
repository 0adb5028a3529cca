// The post-install script, run by the body directly and by a worker (task
// 10), against a script on the hosting stack's Apache.
#include "TestSite.h"
#include "TestTaskContext.h"
#include "engine/workers/TaskStarter.h"
#include "engine/workers/Tasks.h"
#include "transfer/InstallerListener.h"

#include <chrono>
#include <gtest/gtest.h>

namespace
{

using namespace engine_test;

// Answers "ran:" and the locale, and leaves a mark beside itself.
const char kPostInstallScript[] = "<?php\n"
                                  "file_put_contents(__DIR__ . '/ran.txt', $_GET['locale'] ?? '-');\n"
                                  "echo 'ran:' . ($_GET['locale'] ?? '');\n";

class PostInstallScriptTest : public ::testing::Test
{
  protected:
    void SetUp() override { REQUIRE_HOSTING(); }
    // Detaches the recording listener from a built installer so it no longer holds a pointer to
    // m_listener; Build calls this too, before the old installation is replaced.
    void TearDown() override
    {
        if (m_installation && m_installation->Built())
            m_installation->Installer().AttachListener(nullptr);
    }
    // A fresh installation (and site) each time.
    CInstaller& Build(const std::string& scriptPath, bool interactive = false)
    {
        // Drop the previous installation's listener before m_installation is reassigned, since the
        // looping tests call Build once per round.
        TearDown();
        m_installation = std::make_unique<TestInstallation>();
        m_site = std::make_unique<TestSite>("post");
        // Without clearing, reports from an earlier round would add to the counts checked in this
        // round.
        m_listener.Clear();
        m_installation->AddTypicalDescriptor("demo-app");
        // An empty path leaves the post-install item out of the package, which is how the
        // no-script case is built.
        if (!scriptPath.empty())
            m_installation->Package().AddString(ITEM_POST_INSTALL_PAGE, scriptPath);
        // The interactive flag is added only when asked for; otherwise the package has no such
        // item at all.
        if (interactive)
            m_installation->Package().AddInt(ITEM_POST_INSTALL_INTERACTIVE, 1);
        CInstaller& installer = m_installation->Build();
        // UseFtp takes the built installer, so it must come after Build; the listener is attached
        // last and sees only reports from this round.
        m_site->UseFtp(installer);
        installer.AttachListener(&m_listener);
        return installer;
    }
    // Reads the mark the script writes beside itself; the not-run test expects this to read as an
    // empty string.
    std::string Ran() const { return tessaly_test::ReadFile(m_site->Path("demo-app/setup/ran.txt")); }

    std::unique_ptr<TestSite> m_site;
    std::unique_ptr<TestInstallation> m_installation;
    RecordingListener m_listener;
};

TEST_F(PostInstallScriptTest, RunsTheScriptWithTheLocaleAndReturnsItsReply)
{
    CInstaller& installer = Build("setup/post.php");
    ASSERT_TRUE(installer.UsesWebServer());
    ASSERT_TRUE(m_site->Write("demo-app/setup/post.php", kPostInstallScript));
    TestTaskContext context(installer);
    wxString reply;
    ASSERT_TRUE(RunPostInstallScript(context, reply));
    const wxString locale = installer.GetLocaleCode();
    EXPECT_EQ("ran:" + locale, reply);
    // The script writes '-' when no locale reaches it, so an empty locale code expects "-" in the
    // mark, while the reply ends with an empty string after "ran:".
    EXPECT_EQ(locale.empty() ? std::string("-") : locale.ToStdString(), Ran());
    // A successful run marks the post-install step as done on the installer.
    EXPECT_TRUE(installer.GetStep(STEP_POST_INSTALL_SCRIPT));
    EXPECT_NE(std::string::npos,
              m_installation->LogText().find("Executing non-interactive post-install script " +
                                             m_site->WebUrl() + "demo-app/setup/post.php"));
}

TEST_F(PostInstallScriptTest, WithoutAScriptTheStepCountsAsDone)
{
    // With no script in the package there is nothing to run: the call still succeeds, sets the
    // step and leaves the reply empty.
    CInstaller& installer = Build("");
    TestTaskContext context(installer);
    wxString reply;
    EXPECT_TRUE(RunPostInstallScript(context, reply));
    EXPECT_TRUE(installer.GetStep(STEP_POST_INSTALL_SCRIPT));
    EXPECT_TRUE(reply.empty());
}

TEST_F(PostInstallScriptTest, InteractiveScriptOrNoWebServerIsNotRun)
{
    // Round 0 builds an interactive package; round 1 builds a non-interactive one whose installer
    // is told it has no web server. Both must return true without running the script and, unlike
    // the no-script case, leave the step unset.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CInstaller& installer = Build("setup/post.php", round == 0);
        if (round == 1)
            installer.SetWebServer(false);
        ASSERT_TRUE(m_site->Write("demo-app/setup/post.php", kPostInstallScript));
        TestTaskContext context(installer);
        wxString reply;
        EXPECT_TRUE(RunPostInstallScript(context, reply));
        EXPECT_EQ("", Ran());
        EXPECT_FALSE(installer.GetStep(STEP_POST_INSTALL_SCRIPT));
    }
}

TEST_F(PostInstallScriptTest, FailuresAreReportedAsStepFive)
{
    // An empty webAddress keeps the site's own address; otherwise the installer is pointed at an
    // address where nothing answers. The no-web-server case supplies no reason text to look for.
    struct Case {
        const char* what;
        std::string webAddress; // empty: the site
        const char* reason;
    };
    const Case cases[] = {
        {"a missing script", "", "The web server answered with HTTP status 404."},
        {"no web server", "http://127.0.0.9:9/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstaller& installer = Build("setup/missing.php");
        if (!c.webAddress.empty())
            installer.SetWebAddress(wxString::FromUTF8(c.webAddress));
        TestTaskContext context(installer);
        wxString reply;
        EXPECT_FALSE(RunPostInstallScript(context, reply));
        EXPECT_FALSE(installer.GetStep(STEP_POST_INSTALL_SCRIPT));
        // Each failure must yield exactly one recorded error, attributed to STEP_LOADERS, and
        // exactly one matching error report on the listener.
        ASSERT_EQ(1u, context.Errors().size());
        EXPECT_EQ(STEP_LOADERS, context.Errors()[0].step);
        EXPECT_TRUE(context.Errors()[0].message.StartsWith("Unable to execute post-install script:\n"));
        EXPECT_NE(wxNOT_FOUND, context.Errors()[0].message.Find(c.reason));
        EXPECT_EQ(1, m_listener.Count(Report::ERROR, STEP_LOADERS));
    }
}

// A long script is judged by its silence, not its length, and is never sent
// twice. The talker outlasts the minute that used to end every request.
TEST_F(PostInstallScriptTest, OnlySilenceEndsTheScriptAndItRunsOnce)
{
    const int stallSeconds = 4;
    // Lowers the silence limit to four seconds for this test; it is set back to 0 after the loop.
    SetPostInstallStallSeconds(stallSeconds);
    struct Case {
        const char* what;
        const char* script;
        bool succeeds;
        int atLeastSeconds;
        int atMostSeconds;
    };
    // The talker prints 33 lines two seconds apart, about 66 seconds in total, with every gap
    // under the four-second limit, so it must succeed after 65 to 90 seconds. The silent script
    // prints once and then sleeps 25 seconds, longer than the limit, so it must fail within 4 to
    // 14 seconds.
    const Case cases[] = {
        {"talks every two seconds for 65 seconds",
         "<?php\nset_time_limit(0);\nwhile (ob_get_level()) ob_end_flush();\n"
         "file_put_contents(__DIR__ . '/runs.txt', \"run\\n\", FILE_APPEND);\n"
         "for ($i = 0; $i < 33; $i++) { echo \"still working $i\\n\"; flush(); sleep(2); }\n"
         "echo 'done';\n",
         true, 65, 90},
        {"goes silent",
         "<?php\nset_time_limit(0);\nwhile (ob_get_level()) ob_end_flush();\n"
         "file_put_contents(__DIR__ . '/runs.txt', \"run\\n\", FILE_APPEND);\n"
         "echo \"starting\\n\"; flush(); sleep(25);\necho 'done';\n",
         false, stallSeconds, stallSeconds + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstaller& installer = Build("setup/post.php");
        ASSERT_TRUE(m_site->Write("demo-app/setup/post.php", c.script));
        TestTaskContext context(installer);
        wxString reply;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.succeeds, RunPostInstallScript(context, reply));
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_GE(seconds, c.atLeastSeconds);
        EXPECT_LE(seconds, c.atMostSeconds);
        EXPECT_EQ(c.succeeds, installer.GetStep(STEP_POST_INSTALL_SCRIPT));
        // The script appends "run\n" on each request, so a single line proves the request was sent
        // only once, even for the run that failed.
        EXPECT_EQ("run\n", tessaly_test::ReadFile(m_site->Path("demo-app/setup/runs.txt")));
        if (c.succeeds) {
            // The loop's last index is 32, so the full reply ends with its last line followed by
            // "done".
            EXPECT_TRUE(reply.EndsWith("still working 32\ndone")) << reply;
            EXPECT_TRUE(context.Errors().empty());
        } else {
            ASSERT_EQ(1u, context.Errors().size());
            EXPECT_TRUE(context.Errors()[0].message.StartsWith("Unable to execute post-install script:\n"));
        }
    }
    SetPostInstallStallSeconds(0);
}

TEST_F(PostInstallScriptTest, WorkerCompletesStepElevenWithTheReply)
{
    CInstaller& installer = Build("setup/post.php");
    ASSERT_TRUE(m_site->Write("demo-app/setup/post.php", kPostInstallScript));
    // The worker path: the task is started, the test waits up to 60 seconds for the workers,
    // expects exactly one completion report for the run step carrying the script's reply, and
    // expects no worker left behind.
    EXPECT_TRUE(CInstallerTaskStarter(installer).StartPostInstallScript());
    ASSERT_TRUE(installer.Workers().WaitForWorkers(std::chrono::seconds(60)));
    ASSERT_EQ(1, m_listener.Count(Report::COMPLETE, STEP_POST_INSTALL_SCRIPT_RUN));
    for (const Report& report : m_listener.Reports()) {
        if (report.kind == Report::COMPLETE) {
            EXPECT_EQ("ran:" + installer.GetLocaleCode(), report.text);
        }
    }
    EXPECT_EQ(0u, installer.Workers().GetWorkerCount());
}

} // namespace
