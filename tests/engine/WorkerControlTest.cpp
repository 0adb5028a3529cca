// The suspend protocol, the answer gate and the installer's registry, with
// small threads of the worker's own kind that loop over items or wait for an
// answer, so that the protocol is seen without a network.
#include "TestTaskContext.h"
#include "engine/workers/InstallerWorkerThread.h"
#include "transfer/InstallerListener.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace
{

using namespace engine_test;
using namespace std::chrono_literals;

// What a test thread leaves behind; it outlives the self-deleting thread.
struct Outcome {
    // items counts finished loop rounds, asked turns true once a question is posted, and answer
    // stays at -1 until WaitForAnswer returns, so -1 means no answer reached the worker.
    std::atomic<int> items{0};
    std::atomic<bool> asked{false};
    std::atomic<int> answer{-1};
};

// A worker reduced to the protocol: it loops up to m_items rounds with ShouldContinue as its only
// checkpoint, and on exit leaves the registry and marks its control ended.
class LoopThread : public CSuspendableThread
{
  public:
    // The control is kept here as well as handed to the base so that OnExit can reach it; the
    // Outcome is shared so the test can still read it after the thread is gone.
    LoopThread(CInstaller& installer, std::shared_ptr<CWorkerControl> control,
               std::shared_ptr<Outcome> outcome, int items)
        : CSuspendableThread(control), m_installer(installer), m_workerControl(control), m_outcome(outcome),
          m_items(items)
    {
    }

  protected:
    ExitCode Entry() override
    {
        for (int i = 0; i < m_items; ++i) {
            // Checkpoint: a suspended worker is held here, and a stop makes it return false so the
            // loop ends before counting another item.
            if (!ShouldContinue())
                break;
            ++m_outcome->items;
            // The 1ms sleep makes a million rounds far longer than any test, so each long loop is
            // still running when it is stopped.
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    }
    void OnExit() override
    {
        // Unregistering comes before MarkEnded, so once HasEnded is true the worker is already out
        // of the registry, which the tests check right after.
        m_installer.Workers().Unregister(m_workerControl.get());
        m_workerControl->MarkEnded();
    }

    CInstaller& m_installer;
    std::shared_ptr<CWorkerControl> m_workerControl;
    std::shared_ptr<Outcome> m_outcome;
    int m_items;
};

// Asks one question once the test lets it, and keeps the answer.
class QuestionThread : public LoopThread
{
  public:
    QuestionThread(CInstaller& installer, std::shared_ptr<CWorkerControl> control,
                   std::shared_ptr<Outcome> outcome, std::shared_future<void> go)
        : LoopThread(installer, control, outcome, 0), m_go(go)
    {
    }

  protected:
    ExitCode Entry() override
    {
        // Waiting on the shared future lets the test choose whether AnswerWorkers comes before or
        // after the question is posted.
        m_go.wait();
        m_workerControl->QuestionAsked();
        // asked is set only after QuestionAsked, so a test that sees it knows the question is
        // already posted.
        m_outcome->asked = true;
        m_outcome->answer = m_workerControl->WaitForAnswer();
        return 0;
    }

  private:
    std::shared_future<void> m_go;
};

// Polls the condition every millisecond; returning false at the timeout lets an ASSERT fail
// instead of the test hanging.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class WorkerControlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_installation.AddTypicalDescriptor();
        m_installation.Build();
    }
    CInstaller& Installer() { return m_installation.Installer(); }

    std::shared_ptr<CWorkerControl> StartLoop(int items)
    {
        auto control = std::make_shared<CWorkerControl>();
        // The test never deletes the thread; its results are read only through the shared Outcome.
        auto* thread = new LoopThread(Installer(), control, m_outcome, items);
        // The control is registered before Run, so the thread cannot reach Unregister in OnExit
        // before it is in the registry.
        Installer().Workers().Register(control);
        EXPECT_EQ(wxTHREAD_NO_ERROR, thread->Run());
        return control;
    }
    std::shared_ptr<CWorkerControl> StartQuestion()
    {
        auto control = std::make_shared<CWorkerControl>();
        // get_future may be called only once on a promise, so each fixture can start at most one
        // question thread.
        auto* thread = new QuestionThread(Installer(), control, m_outcome, m_go.get_future().share());
        Installer().Workers().Register(control);
        EXPECT_EQ(wxTHREAD_NO_ERROR, thread->Run());
        return control;
    }

    TestInstallation m_installation;
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    std::promise<void> m_go;
};

TEST_F(WorkerControlTest, SuspendHoldsTheWorkerAtItsCheckpointUntilResumed)
{
    auto control = StartLoop(1000000);
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->items > 5; }));
    ASSERT_TRUE(Installer().Workers().SuspendWorker());
    // held is the count at the moment the suspend returned; 60ms later it must be unchanged.
    const int held = m_outcome->items;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(held, m_outcome->items);
    // A second suspend while paused does not block.
    EXPECT_TRUE(Installer().Workers().SuspendWorker());

    ASSERT_TRUE(Installer().Workers().ResumeWorker());
    EXPECT_TRUE(WaitUntil([&] { return m_outcome->items > held + 5; }));
    // Resumed: later checkpoints pass without a new pause.
    EXPECT_FALSE(Installer().Workers().ResumeWorker());

    EXPECT_TRUE(Installer().Workers().StopWorker());
    EXPECT_TRUE(control->HasEnded());
    EXPECT_EQ(0u, Installer().Workers().GetWorkerCount());
    // Fewer than a million items shows that the stop ended the loop early rather than after it ran
    // out.
    EXPECT_LT(m_outcome->items, 1000000);
}

TEST_F(WorkerControlTest, SuspendedWorkerThatIsStoppedRunsNoFurtherItem)
{
    auto control = StartLoop(1000000);
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->items > 3; }));
    ASSERT_TRUE(Installer().Workers().SuspendWorker());
    const int held = m_outcome->items;
    EXPECT_TRUE(Installer().Workers().StopWorker());
    // Stopping a paused worker must not let it count one more item on the way out.
    EXPECT_EQ(held, m_outcome->items);
    EXPECT_TRUE(control->HasEnded());
    EXPECT_EQ(0u, Installer().Workers().GetWorkerCount());
}

TEST_F(WorkerControlTest, ControlWithoutWorkersDoesNothing)
{
    EXPECT_FALSE(Installer().Workers().SuspendWorker());
    EXPECT_FALSE(Installer().Workers().ResumeWorker());
    EXPECT_FALSE(Installer().Workers().StopWorker());
    Installer().Workers().AnswerWorkers(2);
    Installer().Workers().ReportTransferSpeed(100);
    // With no workers, WaitForWorkers succeeds at once even with no time given.
    EXPECT_TRUE(Installer().Workers().WaitForWorkers(0ms));
}

TEST_F(WorkerControlTest, ControlActsOnTheLastRegisteredWorker)
{
    auto first = StartLoop(1000000);
    // The first thread's Outcome is set aside and the fixture's replaced, so each thread counts
    // into its own.
    auto firstItems = m_outcome;
    m_outcome = std::make_shared<Outcome>();
    auto second = StartLoop(1000000);
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->items > 3 && firstItems->items > 3; }));
    EXPECT_EQ(2u, Installer().Workers().GetWorkerCount());
    // StopWorker ends only the last registered worker; the second call then reaches the first.
    EXPECT_TRUE(Installer().Workers().StopWorker());
    EXPECT_TRUE(second->HasEnded());
    EXPECT_FALSE(first->HasEnded());
    EXPECT_TRUE(Installer().Workers().StopWorker());
    EXPECT_TRUE(first->HasEnded());
}

TEST_F(WorkerControlTest, WorkerThatFinishesLeavesTheRegistryAndCountsAsEnded)
{
    auto control = StartLoop(5);
    EXPECT_TRUE(Installer().Workers().WaitForWorkers(10s));
    EXPECT_TRUE(control->HasEnded());
    // All five items run when nothing interrupts, and the wait returns with the thread already out
    // of the registry.
    EXPECT_EQ(5, m_outcome->items);
    EXPECT_EQ(0u, Installer().Workers().GetWorkerCount());
}

TEST_F(WorkerControlTest, AnswerWakesTheWaitingWorker)
{
    auto control = StartQuestion();
    m_go.set_value();
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->asked.load(); }));
    Installer().Workers().AnswerWorkers(0);
    EXPECT_TRUE(Installer().Workers().WaitForWorkers(10s));
    EXPECT_EQ(0, m_outcome->answer);
}

TEST_F(WorkerControlTest, AnswerGivenBeforeTheQuestionIsNotKept)
{
    auto control = StartQuestion();
    Installer().Workers().AnswerWorkers(0);
    m_go.set_value();
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->asked.load(); }));
    // The pause gives the worker time to take the early answer if it had been kept; answer still
    // at -1 shows it was dropped.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(-1, m_outcome->answer);
    Installer().Workers().AnswerWorkers(2);
    EXPECT_TRUE(Installer().Workers().WaitForWorkers(10s));
    EXPECT_EQ(2, m_outcome->answer);
}

TEST_F(WorkerControlTest, SuspendAndStopReleaseAWorkerThatWaitsForAnAnswer)
{
    auto control = StartQuestion();
    m_go.set_value();
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->asked.load(); }));
    // The worker is at rest on its question: suspending does not wait for a
    // checkpoint it cannot reach.
    EXPECT_TRUE(Installer().Workers().SuspendWorker());
    EXPECT_TRUE(Installer().Workers().StopWorker());
    // The stop releases the waiting worker, which reads 2 as its answer.
    EXPECT_EQ(2, m_outcome->answer);
}

TEST_F(WorkerControlTest, DestroyingTheCoreStopsAndWaitsForItsWorkers)
{
    // The installation is built on the heap so it can be deleted while its worker still runs; its
    // destructor has to stop and wait, since the control is ended right after delete.
    auto* installation = new TestInstallation;
    installation->AddTypicalDescriptor();
    CInstaller& installer = installation->Build();
    auto control = std::make_shared<CWorkerControl>();
    auto* thread = new LoopThread(installer, control, m_outcome, 1000000);
    installer.Workers().Register(control);
    ASSERT_EQ(wxTHREAD_NO_ERROR, thread->Run());
    ASSERT_TRUE(WaitUntil([&] { return m_outcome->items > 3; }));
    delete installation;
    EXPECT_TRUE(control->HasEnded());
}

// The dispatcher's empty task: the worker registers, runs nothing, reports
// nothing and leaves the registry.
TEST_F(WorkerControlTest, WorkerWithTheEmptyTaskEndsWithoutReports)
{
    RecordingListener listener;
    // The listener is a local of this test, so it is detached again before the test ends.
    Installer().AttachListener(&listener);
    auto* worker = new CInstallerWorkerThread(Installer());
    auto control = worker->GetControl();
    Installer().Workers().Register(control);
    ASSERT_TRUE(worker->StartTask(TASK_NOTHING));
    EXPECT_TRUE(Installer().Workers().WaitForWorkers(10s));
    EXPECT_TRUE(control->HasEnded());
    EXPECT_TRUE(listener.Reports().empty());
    Installer().AttachListener(nullptr);
}

} // namespace
