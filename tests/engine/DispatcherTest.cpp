// The worker's dispatcher: which reports a task posts around its body, and
// the progress object that turns transfer counters into step reports.
#include "TestSite.h"
#include "TestTaskContext.h"
#include "core/InstallerCurlProgress.h"
#include "engine/configuration/ConfigFileRecord.h"
#include "engine/workers/TaskStarter.h"
#include "transfer/InstallerListener.h"

#include <dirent.h>
#include <gtest/gtest.h>

namespace
{

using namespace engine_test;
using namespace std::chrono_literals;

std::vector<std::pair<int, int>> KindsAndSteps(const RecordingListener& listener)
{
    std::vector<std::pair<int, int>> out;
    for (const Report& report : listener.Reports())
        out.emplace_back(report.kind, report.step);
    return out;
}

class CheckpointSwitch : public CWorkerCheckpoint
{
  public:
    bool ShouldContinue() override { return keepGoing; }
    bool keepGoing = true;
};

TEST(InstallerCurlProgress, PerItemAndOverallReports)
{
    RecordingListener listener;
    CheckpointSwitch checkpoint;

    CInstallerCurlProgress upload(STEP_UPLOAD_PACKAGE, false, false);
    upload.listener = &listener;
    upload.worker = &checkpoint;
    upload.doneBefore = 1000;
    upload.extraBase = 50;
    upload.overallTotal = 5000;
    upload.OnStart();
    EXPECT_FALSE(upload.OnProgress(900, 800, 300.9, 120.7, "a.php", 2, 7));
    EXPECT_EQ(120, upload.current);
    upload.OnComplete();

    CInstallerCurlProgress download(STEP_LOADERS, true, true);
    download.listener = &listener;
    download.doneBefore = 10;
    download.overallTotal = 900;
    EXPECT_FALSE(download.OnProgress(900, 800.5, 300, 120, "loader.tar.gz", 0, 1));

    const std::vector<Report> reports = listener.Reports();
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ(Report::START, reports[0].kind);
    EXPECT_EQ(STEP_UPLOAD_PACKAGE, reports[0].step);
    // Upload side, per item: the item's counters, then the overall ones.
    EXPECT_EQ(120, reports[1].itemDone);
    EXPECT_EQ(1120, reports[1].overallDone);
    EXPECT_EQ(300, reports[1].itemTotal);
    EXPECT_EQ(5000, reports[1].overallTotal);
    EXPECT_EQ(170, reports[1].extra);
    EXPECT_EQ("a.php", reports[1].text);
    EXPECT_EQ(2, reports[1].index);
    EXPECT_EQ(7, reports[1].count);
    EXPECT_EQ(Report::COMPLETE, reports[2].kind);
    EXPECT_TRUE(reports[2].text.empty());
    // Download side, overall only.
    EXPECT_EQ(STEP_LOADERS, reports[3].step);
    EXPECT_EQ(0, reports[3].itemDone);
    EXPECT_EQ(810, reports[3].overallDone);
    EXPECT_EQ(0, reports[3].itemTotal);
    EXPECT_EQ(900, reports[3].overallTotal);
    EXPECT_EQ(810, reports[3].extra);

    // A worker that must stop aborts the transfer.
    checkpoint.keepGoing = false;
    EXPECT_TRUE(upload.OnProgress(0, 0, 10, 5, "b", 0, 1));
    upload.worker = nullptr;
    EXPECT_FALSE(upload.OnProgress(0, 0, 10, 5, "b", 0, 1));
}

class DispatcherTest : public ::testing::Test
{
  protected:
    CInstaller& Build(const std::function<void(tessaly_test::TestPackage&)>& extra = nullptr)
    {
        m_installation.AddTypicalDescriptor("demo-app");
        if (extra)
            extra(m_installation.Package());
        CInstaller& installer = m_installation.Build();
        installer.AttachListener(&m_listener);
        return installer;
    }
    void TearDown() override
    {
        if (m_installation.Built())
            m_installation.Installer().AttachListener(nullptr);
    }
    bool FolderIsEmpty(const std::string& path)
    {
        DIR* dir = opendir(path.c_str());
        if (!dir)
            return true;
        int entries = 0;
        while (readdir(dir))
            ++entries;
        closedir(dir);
        return entries <= 2;
    }

    TestInstallation m_installation;
    RecordingListener m_listener;
    tessaly_test::TempFolder m_local;
};

TEST_F(DispatcherTest, AlreadyUploadedPackageOnlyStartsAndCompletes)
{
    CInstaller& installer = Build();
    installer.SetStep(STEP_PACKAGE_UPLOADED, true);
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(m_local.Path()));
    CInstallerTaskStarter(installer).StartWritePackage();
    ASSERT_TRUE(installer.Workers().WaitForWorkers(30s));
    installer.SetRemote(true);
    CInstallerTaskStarter(installer).StartUploadPackage();
    ASSERT_TRUE(installer.Workers().WaitForWorkers(30s));

    const std::vector<std::pair<int, int>> expected = {{Report::START, STEP_WRITE_PACKAGE},
                                                       {Report::COMPLETE, STEP_WRITE_PACKAGE},
                                                       {Report::START, STEP_UPLOAD_PACKAGE},
                                                       {Report::COMPLETE, STEP_UPLOAD_PACKAGE}};
    EXPECT_EQ(expected, KindsAndSteps(m_listener));
    EXPECT_TRUE(FolderIsEmpty(m_local.Path()));
    // The upload progress object no longer points at the ended worker.
    EXPECT_EQ(nullptr, installer.GetUploadProgress().worker);
}

TEST_F(DispatcherTest, PackageWithoutPayloadIsAnErrorNotAnEmptyInstallation)
{
    CInstaller& installer = Build([](tessaly_test::TestPackage& package) { package.SetPayloadRaw(""); });
    ASSERT_EQ(0, installer.GetPayloadKind());
    installer.SetRemote(false);
    installer.SetLocalFolder(wxString::FromUTF8(m_local.Path()));
    CInstallerTaskStarter(installer).StartWritePackage();
    ASSERT_TRUE(installer.Workers().WaitForWorkers(30s));
    const std::vector<Report> reports = m_listener.Reports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(Report::START, reports[0].kind);
    EXPECT_EQ(Report::ERROR, reports[1].kind);
    EXPECT_EQ(STEP_WRITE_PACKAGE, reports[1].step);
    EXPECT_FALSE(m_listener.HasComplete(STEP_WRITE_PACKAGE));
}

TEST_F(DispatcherTest, SavingRunsThePostInstallScriptOnlyWhenThePackageSaysSo)
{
    REQUIRE_HOSTING();
    const char script[] = "<?php file_put_contents(__DIR__ . '/ran.txt', 'x'); echo 'configured';";
    for (bool scriptAfterSaving : {false, true}) {
        SCOPED_TRACE(scriptAfterSaving);
        TestInstallation installation;
        installation.AddTypicalDescriptor("demo-app");
        installation.Package().AddString(ITEM_POST_INSTALL_PAGE, "post.php");
        if (scriptAfterSaving)
            installation.Package().AddInt(ITEM_POST_INSTALL_AFTER_CONFIGURATION, 1);
        CInstaller& installer = installation.Build();
        TestSite site("save");
        site.UseFtp(installer);
        ASSERT_TRUE(site.Write("demo-app/post.php", script));
        RecordingListener listener;
        installer.AttachListener(&listener);
        CInstallerTaskStarter(installer).StartSaveConfiguration(std::vector<CConfigFileRecord>());
        ASSERT_TRUE(installer.Workers().WaitForWorkers(60s));
        installer.AttachListener(nullptr);

        ASSERT_EQ(1, listener.Count(Report::COMPLETE, STEP_CONFIG_SAVED));
        const Report last = listener.Reports().back();
        EXPECT_EQ(scriptAfterSaving ? "configured" : "", last.text);
        EXPECT_EQ(scriptAfterSaving, tessaly_test::FileExists(site.Path("demo-app/ran.txt")));
    }
}

} // namespace
