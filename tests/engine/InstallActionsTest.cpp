// The actions chain's decisions, report by report: which task follows which
// completion, which errors offer a retry, how the connection count halves,
// and how the loader step's questions and method switch lead on. The
// worker's reports are played back by the test; a real installer core holds
// the flags and settings the chain reads and writes.
#include "engine/flows/InstallActions.h"
#include "FlowTestSupport.h"
#include "TestTaskContext.h"
#include "state/AccountRecord.h"
#include "transfer/InstallerListener.h"

#include <gtest/gtest.h>

namespace
{

using namespace engine_test;
using Calls = std::vector<std::string>;

class InstallActionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        installation.AddTypicalDescriptor();
        installation.Build();
        installation.Installer().SetRemote(true);
        GetAccountRecord().protocol = PROTOCOL_FTP;
    }
    void TearDown() override { GetAccountRecord() = CAccountRecord(); }

    CInstaller& Installer() { return installation.Installer(); }

    TestInstallation installation;
    RecordingStarter starter;
    ScriptedActionsFrontEnd frontEnd;
    RecordingListener listener;
};

// The happy remote path runs upload, loaders, post-install script and tidy. Each task starts only
// when the previous step reports its completion, and starter.Take returns the calls made since the
// previous Take.
TEST_F(InstallActionsTest, ChainRunsUploadLoadersScriptTidyAndFinishes)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    // Set beforehand so the test can see Start clear it before the first task begins.
    Installer().SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
    actions.Start(0);
    // Start hands the listener to the starter before any task is started.
    EXPECT_EQ(&listener, starter.attached);
    EXPECT_FALSE(Installer().IsVerified(VERIFIED_LOADER_TRANSFER_FAILED));
    EXPECT_EQ(Calls{"upload"}, starter.Take());

    // The upload's completion marks the package as uploaded and moves on to the loaders.
    actions.OnStepCompleted(STEP_UPLOAD_PACKAGE, wxString());
    EXPECT_TRUE(Installer().GetStep(STEP_PACKAGE_UPLOADED));
    EXPECT_EQ(Calls{"loaders"}, starter.Take());

    // The loaders' completion marks the product as verified, and the post-install script follows.
    actions.OnStepCompleted(STEP_LOADERS, wxString());
    EXPECT_TRUE(Installer().GetStep(STEP_PRODUCT_VERIFIED));
    EXPECT_EQ(Calls{"post-install"}, starter.Take());

    // A non-empty script reply is passed to the front end exactly once, and the tidy still starts.
    // Finishing waits until the tidy itself completes.
    actions.OnStepCompleted(STEP_POST_INSTALL_SCRIPT_RUN, "Demo Notes is ready.");
    ASSERT_EQ(1u, frontEnd.replies.size());
    EXPECT_EQ("Demo Notes is ready.", frontEnd.replies[0]);
    EXPECT_EQ(Calls{"tidy"}, starter.Take());
    EXPECT_FALSE(frontEnd.finished);

    // Only the tidy's completion finishes the run, and with no error seen along the way it
    // finishes without an error.
    actions.OnStepCompleted(STEP_TIDY, wxString());
    EXPECT_TRUE(frontEnd.finished);
    EXPECT_FALSE(frontEnd.finishedWithError);
    EXPECT_TRUE(starter.Take().empty());
}

// A local installation writes the package instead of uploading it. An empty script reply sends
// nothing to the front end, but the tidy still follows.
TEST_F(InstallActionsTest, LocalInstallationWritesAndAnEmptyReplyShowsNothing)
{
    Installer().SetRemote(false);
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    EXPECT_EQ(Calls{"write"}, starter.Take());
    actions.OnStepCompleted(STEP_WRITE_PACKAGE, wxString());
    EXPECT_EQ(Calls{"loaders"}, starter.Take());
    actions.OnStepCompleted(STEP_LOADERS, wxString());
    actions.OnStepCompleted(STEP_POST_INSTALL_SCRIPT_RUN, wxString());
    EXPECT_TRUE(frontEnd.replies.empty());
    // Both calls have piled up since the last Take: the script run, then the tidy started by the
    // script's empty reply.
    EXPECT_EQ((Calls{"post-install", "tidy"}), starter.Take());
}

// With the package item asking for the script after configuration, the loaders' completion skips
// the script run and goes straight to the tidy.
TEST_F(InstallActionsTest, ScriptAfterConfigurationGoesStraightToTidy)
{
    // This test uses an installation of its own because the item has to be added before Build, and
    // the fixture's installation was already built in SetUp.
    TestInstallation other;
    other.AddTypicalDescriptor();
    other.Package().AddInt(ITEM_POST_INSTALL_AFTER_CONFIGURATION, 1);
    other.Build();
    other.Installer().SetRemote(true);
    CInstallActions actions(other.Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    actions.OnStepCompleted(STEP_UPLOAD_PACKAGE, wxString());
    actions.OnStepCompleted(STEP_LOADERS, wxString());
    EXPECT_EQ((Calls{"upload", "loaders", "tidy"}), starter.Take());
}

// A refused connection halves the count by integer division without asking, so 5 becomes 2 and
// then 1. Each halving restarts the upload. Only at one connection is the user asked.
TEST_F(InstallActionsTest, ConnectionLimitHalvesSilentlyThenAsks)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    // Drops the initial upload call, so later Takes show only the reaction to each error.
    starter.Take();
    ASSERT_EQ(5, Installer().GetUploadConnections());

    const int refused = kConnectionRefusedCode;
    // Every pool error is answered in the same order: resume, then stop, then the next task.
    actions.OnStepError(STEP_UPLOAD_POOL_ERROR, refused, "421 Too many connections", false, false);
    EXPECT_EQ(2, Installer().GetUploadConnections());
    EXPECT_EQ((Calls{"resume", "stop", "upload"}), starter.Take());
    actions.OnStepError(STEP_UPLOAD_POOL_ERROR, refused, "421 Too many connections", false, false);
    EXPECT_EQ(1, Installer().GetUploadConnections());
    EXPECT_EQ((Calls{"resume", "stop", "upload"}), starter.Take());
    EXPECT_TRUE(frontEnd.questions.empty());
    // Each silent drop is logged with the old count and the new count.
    EXPECT_NE(std::string::npos, installation.LogText().find(
                                     "Too many FTP connections (5)... silently dropping to 2 connections\n"));
    EXPECT_NE(std::string::npos, installation.LogText().find(
                                     "Too many FTP connections (2)... silently dropping to 1 connections\n"));

    // With one connection left the user decides; a declined retry still
    // removes the work folder.
    frontEnd.retryAnswers = {true, false};
    // The first answer is yes, so the upload restarts, still with one connection.
    actions.OnStepError(STEP_UPLOAD_POOL_ERROR, refused, "421 Too many connections", false, false);
    ASSERT_EQ(1u, frontEnd.questions.size());
    EXPECT_EQ("421 Too many connections\nRetry?", frontEnd.questions[0]);
    EXPECT_EQ((Calls{"resume", "stop", "upload"}), starter.Take());
    // The second answer is no, so a tidy replaces the upload and the front end counts one tidy.
    // The run then finishes flagged with an error.
    actions.OnStepError(STEP_UPLOAD_POOL_ERROR, refused, "421 Too many connections", false, false);
    EXPECT_EQ((Calls{"resume", "stop", "tidy"}), starter.Take());
    EXPECT_EQ(1, frontEnd.tidies);
    actions.OnStepCompleted(STEP_TIDY, wxString());
    EXPECT_TRUE(frontEnd.finished);
    EXPECT_TRUE(frontEnd.finishedWithError);
}

// A refused file or a full disk is no reason for fewer connections.
TEST_F(InstallActionsTest, OtherUploadErrorsAskWithoutHalving)
{
    // A code other than kConnectionRefusedCode (here -1) goes straight to the retry question. It
    // leaves the count at 5 and writes no "silently dropping" line.
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    starter.Take();
    frontEnd.retryAnswers = {true, false};
    actions.OnStepError(STEP_UPLOAD_POOL_ERROR, -1, "452 Insufficient storage", false, false);
    EXPECT_EQ(5, Installer().GetUploadConnections());
    ASSERT_EQ(1u, frontEnd.questions.size());
    EXPECT_EQ((Calls{"resume", "stop", "upload"}), starter.Take());
    actions.OnStepError(STEP_UPLOAD_POOL_ERROR, -1, "452 Insufficient storage", false, false);
    EXPECT_EQ(5, Installer().GetUploadConnections());
    EXPECT_EQ((Calls{"resume", "stop", "tidy"}), starter.Take());
    EXPECT_EQ(std::string::npos, installation.LogText().find("silently dropping"));
}

// Each row reports one error on a fresh chain and front end. The protocol picks the FTP or SFTP
// wording, and the scripted answer picks between retrying the same task and tidying.
TEST_F(InstallActionsTest, UploadPermissionAndLocalErrorsOfferRetries)
{
    // step 0 is the plain upload error; code is the error code passed on; sftp chooses the
    // protocol for the account record; retry is the user's answer; the remaining fields are the
    // expected question, the calls, ErrorSeen and the tidy count.
    struct Case {
        int step;
        int code;
        bool sftp;
        bool retry;
        const char* question;
        Calls calls;
        bool errorSeen;
        int tidies;
    } cases[] = {
        {0, -1, false, true, "Error uploading file to FTP server:\nrefused\nRetry?", {"upload"}, false, 0},
        {0, -1, true, false, "Error uploading file to SFTP server:\nrefused\nRetry?", {"tidy"}, true, 1},
        {STEP_WRITE_PACKAGE, -1, false, true, "refused\nRetry?", {"write"}, false, 0},
        {STEP_WRITE_PACKAGE, 1, false, false, "refused\nRetry?", {"tidy"}, false, 1},
        {STEP_WRITE_PACKAGE, -1, false, false, "refused\nRetry?", {"tidy"}, true, 1},
        {STEP_PERMISSION_POOL_ERROR,
         -1,
         true,
         true,
         "An error was encountered while setting permissions on the SFTP server.\nThe server returned the "
         "following response:\n\nrefused\nRetry?",
         {"resume", "stop", "upload"},
         false,
         0},
        {STEP_PERMISSION_POOL_ERROR,
         -1,
         false,
         false,
         "An error was encountered while setting permissions on the FTP server.\nThe server returned the "
         "following response:\n\nrefused\nRetry?",
         {"resume", "stop", "tidy"},
         true,
         1},
    };
    // Every row reuses the fixture's installer. The protocol set here is reset only by TearDown,
    // after the whole loop has run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        GetAccountRecord().protocol = c.sftp ? PROTOCOL_SFTP : PROTOCOL_FTP;
        ScriptedActionsFrontEnd front;
        front.retryAnswers = {c.retry};
        CInstallActions actions(Installer(), starter, front, &listener);
        actions.Start(0);
        // Drops Start's own task, so only the reaction to the error is compared.
        starter.Take();
        actions.OnStepError(c.step, c.code, "refused", false, false);
        ASSERT_EQ(1u, front.questions.size());
        EXPECT_EQ(c.question, front.questions[0]);
        EXPECT_EQ(c.calls, starter.Take());
        // A declined retry marks an error in every row except the write row with code 1, which
        // tidies without marking one.
        EXPECT_EQ(c.errorSeen, actions.ErrorSeen());
        EXPECT_EQ(c.tidies, front.tidies);
    }
}

// While VERIFIED_LOADER_TRANSFER_FAILED is set, a loader failure restarts the loaders by the other
// method. Once it is cleared, a failure ends in the tidy with an error seen.
TEST_F(InstallActionsTest, LoaderFailuresSwitchMethodOrEndInTidy)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    starter.Take();

    // "SKIP": the other method at once, without a dialog.
    Installer().SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
    // "SKIP" restarts the loaders at once, without showing a dialog.
    actions.OnStepError(STEP_LOADERS, -1, "SKIP", true, false);
    EXPECT_TRUE(frontEnd.dialogs.empty());
    EXPECT_EQ(Calls{"loaders"}, starter.Take());

    // A shown error while the other method is still to be tried.
    actions.OnStepError(STEP_LOADERS, -1, "A problem occurred", true, false);
    // Any other message with the flag still set shows one dialog, and the loaders still start
    // again.
    EXPECT_EQ(1u, frontEnd.dialogs.size());
    EXPECT_EQ(Calls{"loaders"}, starter.Take());

    // Both methods failed: the tidy follows and the installation is incomplete.
    Installer().SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, false);
    // With the flag cleared no method is left to try, so the loader failure leads to the tidy.
    actions.OnStepError(STEP_LOADERS, -1, "No loader for this platform", true, false);
    EXPECT_EQ(Calls{"tidy"}, starter.Take());
    EXPECT_TRUE(actions.ErrorSeen());
    // Nothing is opened for the user on this failure path.
    EXPECT_TRUE(frontEnd.opened.empty());
}

// When the last flag is set, the worker is waiting for an answer, which goes back as an "answer N"
// call. Here a retry is sent as 0 and a cancel as 2.
TEST_F(InstallActionsTest, AnsweredLoaderQuestionStartsOneAttemptOnly)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    starter.Take();

    // Retry: the worker tries again by itself.
    frontEnd.dialogCancels = {false};
    // On retry only the answer is sent, and no decision is deferred, because the worker tries
    // again itself.
    actions.OnStepError(STEP_LOADERS, -1, "site unreachable", false, true);
    EXPECT_EQ(Calls{"answer 0"}, starter.Take());
    EXPECT_TRUE(frontEnd.deferred.empty());

    // Cancel after a failed server-to-server transfer: the worker reports
    // "SKIP" before it ends, and only that starts the next attempt.
    Installer().SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, true);
    frontEnd.dialogCancels = {true};
    // On cancel the worker gets the answer plus a stop, and no new loaders call is made yet.
    actions.OnStepError(STEP_LOADERS, -1, "PHP setup script not found", true, true);
    EXPECT_EQ((Calls{"answer 2", "stop"}), starter.Take());
    // Only the worker's later "SKIP" starts the other method.
    actions.OnStepError(STEP_LOADERS, -1, "SKIP", true, false);
    EXPECT_EQ(Calls{"loaders"}, starter.Take());
    // The deferred decision finds the attempt already started and adds nothing, so one cancel
    // never yields two attempts.
    frontEnd.RunDeferred();
    EXPECT_TRUE(starter.Take().empty());

    // Cancel on the download-site question: the worker ends silently, and
    // the decision waits until its reports are through.
    Installer().SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, false);
    frontEnd.dialogCancels = {true};
    // With the flag cleared, the cancelled worker sends no further report, so the deferred
    // decision itself starts the tidy.
    actions.OnStepError(STEP_LOADERS, -1, "site unreachable", false, true);
    EXPECT_EQ((Calls{"answer 2", "stop"}), starter.Take());
    frontEnd.RunDeferred();
    EXPECT_EQ(Calls{"tidy"}, starter.Take());
    EXPECT_TRUE(actions.ErrorSeen());
}

// Errors on other steps each show a warning. One that carried a question is still answered with 2,
// so the worker never waits forever, and LastError keeps the most recent message.
TEST_F(InstallActionsTest, OtherErrorsAreShownAndQuestionsNeverLeftWaiting)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    starter.Take();
    actions.OnStepError(STEP_TIDY, -1, "It was not possible to delete some temporary files", false, false);
    actions.OnStepError(STEP_UPLOAD_PACKAGE, -1, "Unable to open package.", false, true);
    ASSERT_EQ(2u, frontEnd.warnings.size());
    EXPECT_EQ(Calls{"answer 2"}, starter.Take());
    EXPECT_EQ("Unable to open package.", actions.LastError());
}

// OnStepStarted returns the texts to display. Each STEP_LOADER_ATTEMPT counts as an attempt, and
// from the second attempt on the task text carries its number.
TEST_F(InstallActionsTest, StepTextsAndLoaderAttempts)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    EXPECT_EQ("Transferring Package", actions.OnStepStarted(STEP_UPLOAD_PACKAGE, 0).task);
    // At the upload's start no file is known yet, so the file line shows the connection.
    EXPECT_EQ("Connecting to server", actions.OnStepStarted(STEP_UPLOAD_PACKAGE, 0).file);
    EXPECT_EQ("Setting package file and folder permissions", actions.OnStepStarted(STEP_PERMISSIONS, 0).task);
    // Entering the loaders step asks for the file line to be cleared.
    EXPECT_TRUE(actions.OnStepStarted(STEP_LOADERS, 0).clearFile);
    EXPECT_EQ("Installing Quarvel Loaders", actions.OnStepStarted(STEP_LOADER_ATTEMPT, 0).task);
    EXPECT_EQ("Installing Quarvel Loaders (attempt 2)", actions.OnStepStarted(STEP_LOADER_ATTEMPT, 0).task);
    EXPECT_EQ(2, actions.LoaderAttempts());
    EXPECT_EQ("Uploading Loaders to target server", actions.OnStepStarted(STEP_LOADER_UPLOAD, 0).file);
    // CurrentStep follows the most recently started step.
    EXPECT_EQ(STEP_LOADER_UPLOAD, actions.CurrentStep());
}

TEST_F(InstallActionsTest, MeasuredSpeedReachesThePool)
{
    CInstallActions actions(Installer(), starter, frontEnd, &listener);
    actions.Start(0);
    // The upload is started first, so the report's step is the current one.
    actions.OnStepStarted(STEP_UPLOAD_PACKAGE, 0);
    CProgressReport report;
    report.step = STEP_UPLOAD_PACKAGE;
    // The tests expect 100 from this report: 600 × 1024 bytes done, divided by 1024 and by 6000,
    // then multiplied by 1000.
    report.overallDone = report.extra = 600 * 1024;
    report.overallTotal = 6000 * 1024;
    actions.OnProgress(report, 6000);
    EXPECT_EQ(std::vector<int>{100}, starter.speeds);
}

} // namespace
