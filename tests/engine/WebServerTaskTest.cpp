// Task 6 run by a real worker through the installer's starter: the ping, the
// detection result, the capability sub-steps and the completion of step 7,
// all reported through the listener while the test waits.
#include "TestSite.h"
#include "TestTaskContext.h"
#include "engine/workers/DetectionCallbacks.h"
#include "engine/workers/TaskStarter.h"
#include "transfer/InstallerListener.h"

#include <atomic>
#include <gtest/gtest.h>

namespace
{

using namespace engine_test;

// Stores the last detection result and counts detection errors; the fields are atomic because a
// worker thread writes them while the test reads them.
class RecordingDetection : public CHTTPDetectionCallback
{
  public:
    void OnDetectionStatus(int) override {}
    void OnDetectionResult(int value) override { result = value; }
    void OnDetectionError(int, int, const std::string&) override { ++errors; }
    void OnDetectionDone() override {}
    std::atomic<int> result{0};
    std::atomic<int> errors{0};
};

class WebServerTaskTest : public ::testing::Test
{
  protected:
    // Unlike the ping tests, each test here creates its own folders, so a test that skips that
    // step sees a failing ping.
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_site = std::make_unique<TestSite>("task6");
        m_installation.AddTypicalDescriptor("demo-app");
        CInstaller& installer = m_installation.Build();
        m_site->UseFtp(installer);
        installer.AttachListener(&m_listener);
    }
    void TearDown() override
    {
        if (m_installation.Built())
            m_installation.Installer().AttachListener(nullptr);
    }

    std::unique_ptr<TestSite> m_site;
    TestInstallation m_installation;
    RecordingListener m_listener;
    RecordingDetection m_detection;
};

TEST_F(WebServerTaskTest, PassingPingRunsTheCapabilityTestAndCompletesStepSeven)
{
    CInstaller& installer = m_installation.Installer();
    // Creates the package folder, the work folder and its subfolder over FTP along with the helper
    // key, then places the real ping script.
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    ASSERT_TRUE(m_site->Write(installer.GetWorkFolderPath(false).ToStdString() + "/kdr-ping.php",
                              ServerScript("ping.php")));
    EXPECT_TRUE(CInstallerTaskStarter(installer).StartWebServerTest(&m_detection));
    // Waits up to 120 seconds for the worker to finish before anything is checked.
    ASSERT_TRUE(installer.Workers().WaitForWorkers(std::chrono::seconds(120)));
    // A passing ping sets the detection result to 1; the failing case expects it to stay 0.
    EXPECT_EQ(1, m_detection.result);
    EXPECT_TRUE(m_listener.HasStart(16));
    EXPECT_TRUE(m_listener.HasStart(39));
    EXPECT_EQ(1, m_listener.Count(Report::COMPLETE, STEP_WEB_SERVER_TEST));
    EXPECT_TRUE(m_listener.Errors().empty());
    EXPECT_FALSE(installer.GetServerCapabilities().phpVersionText.empty());
    // The completion is the last report.
    EXPECT_EQ(Report::COMPLETE, m_listener.Reports().back().kind);
}

TEST_F(WebServerTaskTest, FailingPingReportsStepSevenAndNothingElse)
{
    CInstaller& installer = m_installation.Installer();
    // No folders or script are placed, so the ping fails; exactly one report is expected, the
    // error of the web server test step, with no start or progress before it.
    EXPECT_TRUE(CInstallerTaskStarter(installer).StartWebServerTest(&m_detection));
    ASSERT_TRUE(installer.Workers().WaitForWorkers(std::chrono::seconds(60)));
    EXPECT_EQ(0, m_detection.result);
    ASSERT_EQ(1u, m_listener.Reports().size());
    EXPECT_EQ(Report::ERROR, m_listener.Reports()[0].kind);
    EXPECT_EQ(STEP_WEB_SERVER_TEST, m_listener.Reports()[0].step);
}

TEST_F(WebServerTaskTest, StoppedWorkerEndsWithoutCompletion)
{
    CInstaller& installer = m_installation.Installer();
    ASSERT_TRUE(m_site->MakeWorkFoldersOverFtp(installer));
    ASSERT_TRUE(m_site->Write(installer.GetWorkFolderPath(false).ToStdString() + "/kdr-ping.php",
                              ServerScript("ping.php")));
    EXPECT_TRUE(CInstallerTaskStarter(installer).StartWebServerTest(&m_detection));
    // Waits until any report for step 19 arrives, which means the worker has passed the ping, then
    // stops it.
    ASSERT_TRUE(m_listener.WaitFor([](const Report& report) { return report.step == 19; }));
    EXPECT_TRUE(installer.Workers().StopWorker());
    // Once StopWorker returns, no worker may remain.
    EXPECT_EQ(0u, installer.Workers().GetWorkerCount());
    // A stopped worker completes nothing, and the stopped capability test
    // leaves the record as it was.
    EXPECT_FALSE(m_listener.HasStart(39));
    EXPECT_FALSE(m_listener.HasComplete(STEP_WEB_SERVER_TEST));
    // The server capabilities keep their empty PHP version text, as before the run.
    EXPECT_TRUE(installer.GetServerCapabilities().phpVersionText.empty());
}

} // namespace
