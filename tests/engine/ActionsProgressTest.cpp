// The numbers the actions page shows for a step's progress.
#include "engine/flows/ActionsProgress.h"
#include "transfer/InstallerListener.h"

#include <gtest/gtest.h>

namespace
{

CProgressReport Upload(int overallDone, int overallTotal, int extra, int itemDone = 0, int itemTotal = 0)
{
    CProgressReport report;
    report.step = 1;
    report.itemDone = itemDone;
    report.itemTotal = itemTotal;
    report.overallDone = overallDone;
    report.overallTotal = overallTotal;
    report.extra = extra;
    report.name = "wp-includes/version.php";
    report.index = 5;
    report.count = 10;
    return report;
}

TEST(ActionsProgress, TextsOfSizesAndClock)
{
    struct Case {
        int done, total, permille;
        const char* text;
    } cases[] = {
        {1023, 1023, 1000, "1023 bytes of 1023 bytes (100%)"},
        {512, 1024, 500, "0KB of 1KB (50%)"},
        {2048, 4096, 500, "2KB of 4KB (50%)"},
        {0, 0, 0, "0 bytes of 0 bytes (0%)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, CActionsProgress::BytesText(c.done, c.total, c.permille)) << c.text;
    EXPECT_EQ("00:00", CActionsProgress::ClockText(0));
    EXPECT_EQ("01:05", CActionsProgress::ClockText(65));
    EXPECT_EQ("75:10", CActionsProgress::ClockText(75 * 60 + 10));
    EXPECT_EQ(500, CActionsProgress::MulDiv(1000, 1, 2));
    EXPECT_EQ(667, CActionsProgress::MulDiv(1000, 2, 3));
    EXPECT_EQ(-1, CActionsProgress::MulDiv(1000, 2, 0));
}

TEST(ActionsProgress, UploadShowsRateFileAndRemainingTimeSoon)
{
    CActionsProgress progress;
    progress.StepStarted(1, 0);
    // The first moments say little about the rate.
    CProgressView view = progress.Update(Upload(5120, 102400, 5120, 512, 1024), 1000);
    EXPECT_TRUE(view.setGauges);
    EXPECT_FALSE(view.timesOnly);
    EXPECT_EQ(50, view.overallPermille);
    EXPECT_EQ(500, view.itemPermille);
    EXPECT_EQ("version.php", view.fileName);
    EXPECT_EQ("File 5/10:", view.fileLabel);
    EXPECT_EQ("5.0KB/s", view.speedText);
    EXPECT_EQ("Calculating...", view.remainingText);
    EXPECT_EQ("00:01", view.elapsedText);
    EXPECT_EQ(-1, view.reportSpeed);

    // Then the bytes left at this run's rate: 92160 bytes at 5120 per second.
    view = progress.Update(Upload(10240, 102400, 10240), 2000);
    EXPECT_EQ("00:18", view.remainingText);
    // A resumed run counts only what it moved itself: 51200 bytes were there
    // before, 25600 sent in 5 seconds, 25600 left.
    view = progress.Update(Upload(76800, 102400, 25600), 5000);
    EXPECT_EQ("00:05", view.remainingText);
    // After 5 seconds the pool gets the speed; the end reads no time left.
    view = progress.Update(Upload(102400, 102400, 51200), 10000);
    EXPECT_EQ("00:00", view.remainingText);
    EXPECT_EQ(5, view.reportSpeed);
    EXPECT_EQ("00:10", view.elapsedText);
}

TEST(ActionsProgress, NothingNewIsStalledAfterThirtySeconds)
{
    CActionsProgress progress;
    progress.StepStarted(1, 0);
    progress.Update(Upload(4096, 102400, 4096), 1000);
    CProgressView view = progress.Update(Upload(4096, 102400, 4096), 20000);
    EXPECT_TRUE(view.timesOnly);
    EXPECT_FALSE(view.stalled);
    view = progress.Update(Upload(4096, 102400, 4096), 51000);
    EXPECT_TRUE(view.timesOnly);
    EXPECT_TRUE(view.stalled);
    EXPECT_EQ("Transfer stalled...", view.remainingText);
    EXPECT_TRUE(view.speedText.empty());
    EXPECT_EQ("00:51", view.elapsedText);
}

TEST(ActionsProgress, RemovalAndLoaderStepsShowNoTimes)
{
    CActionsProgress progress;
    progress.StepStarted(3, 0);
    CProgressReport report;
    report.step = 3;
    report.overallDone = 3;
    report.overallTotal = 10;
    report.index = 3;
    report.count = 10;
    report.name = "demo/index.php";
    CProgressView view = progress.Update(report, 30000);
    EXPECT_EQ("File 3/10:", view.fileLabel); // removals count from the item itself
    EXPECT_TRUE(view.remainingText.empty());
    EXPECT_TRUE(view.elapsedText.empty());
    EXPECT_EQ(300, view.overallPermille);

    // The permission step reports the items already changed: the last one
    // reads 10/10, not 11/10.
    progress.StepStarted(STEP_PERMISSIONS, 0);
    report.step = STEP_PERMISSIONS;
    report.index = 10;
    EXPECT_EQ("File 10/10:", progress.Update(report, 30000).fileLabel);

    progress.StepStarted(5, 0);
    report.step = 5;
    view = progress.Update(report, 30000);
    EXPECT_FALSE(view.showFileName);
    EXPECT_FALSE(view.showFileLabel);
}

} // namespace
