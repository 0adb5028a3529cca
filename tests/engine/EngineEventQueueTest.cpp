// The queue between the workers and the front end: what a transfer of
// unknown size reports while it runs and when it ends.
#include "engine/session/EngineEventQueue.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{

TEST(EngineEventQueue, ActivityWaitingInTheQueueIsOneReportAndItsEndHoldsTheWorker)
{
    CEngineEventQueue queue;
    CQueuedReports reports(queue, 3);
    std::chrono::steady_clock::duration held{};
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            reports.OnActivity(false);
        reports.OnStepStart(129);
        reports.OnActivity(false);
        reports.OnActivity(false);
        const auto start = std::chrono::steady_clock::now();
        reports.OnActivity(true);
        held = std::chrono::steady_clock::now() - start;
    });
    worker.join();
    EXPECT_GE(held, kActivityFinishedPause);

    struct Expected {
        CEngineEvent::Kind kind;
        bool flag;
    } expected[] = {{CEngineEvent::ACTIVITY, false},
                    {CEngineEvent::STEP_START, false},
                    {CEngineEvent::ACTIVITY, false},
                    {CEngineEvent::ACTIVITY, true}};
    CEngineEvent event;
    for (const Expected& e : expected) {
        ASSERT_TRUE(queue.Take(event, std::chrono::milliseconds(0)));
        EXPECT_EQ(e.kind, event.kind);
        EXPECT_EQ(e.flag, event.flag);
        EXPECT_EQ(3, event.source);
    }
    EXPECT_TRUE(queue.Empty());
}

} // namespace
