/*
 * Checks the worker's four event classes as a wx handler receives them. The ids given to Bind keep
 * each handler to its own kind, Clone yields a separate copy of every field and string, and events
 * queued from a second thread arrive in queue order through ProcessPendingEvents, each carrying
 * its own text.
 */
#include "engine/workers/WorkerEvents.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The four kinds travel as one event type, so only the id a handler was bound
// for keeps it from being handed another kind's event as its own class: each
// event reaches its own kind's handler with its own fields, and an event whose
// kind has no handler is left unhandled even with the other three bound.
TEST(WorkerEvents, AHandlerIsHandedItsOwnKindOnly)
{
    // The arguments follow the order the clone test reads back: step, item done, overall done,
    // extra, item total, overall total, name, index and count; for errors step, code, message,
    // offerReport and waitForAnswer.
    const CEventProgress progress(1, 2, 3, 4, 5, 6, "a.php", 7, 8);
    const CEventError error(7, -1, "failed", true, false);
    const CEventStepComplete complete(11, "done");
    const CEventStepStart start(5);
    const wxEvent* const events[] = {&progress, &error, &complete, &start};
    // seen holds what each kind's handler writes, in the same order as events, so the index kind
    // picks the expected line.
    const std::string seen[] = {"progress 1 a.php", "error 7 failed", "complete 11 done", "start 5"};

    // Each round leaves one kind unbound and binds the other three, so every kind is checked once
    // as the unhandled one.
    for (int unbound = 0; unbound < 4; ++unbound) {
        SCOPED_TRACE(seen[unbound]);
        // A fresh handler per round keeps one round's bindings out of the next.
        wxEvtHandler handler;
        std::vector<std::string> handled;
        if (unbound != 0)
            handler.Bind(
                EVT_INSTALLER_PROGRESS,
                [&](CEventProgress& e) {
                    handled.push_back("progress " + std::to_string(e.step) + " " + e.name.ToStdString());
                },
                ID_EVENT_PROGRESS);
        if (unbound != 1)
            handler.Bind(
                EVT_INSTALLER_ERROR,
                [&](CEventError& e) {
                    handled.push_back("error " + std::to_string(e.step) + " " + e.message.ToStdString());
                },
                ID_EVENT_ERROR);
        if (unbound != 2)
            handler.Bind(
                EVT_INSTALLER_STEP_COMPLETE,
                [&](CEventStepComplete& e) {
                    handled.push_back("complete " + std::to_string(e.step) + " " + e.result.ToStdString());
                },
                ID_EVENT_STEP_COMPLETE);
        if (unbound != 3)
            handler.Bind(
                EVT_INSTALLER_STEP_START,
                [&](CEventStepStart& e) { handled.push_back("start " + std::to_string(e.step)); },
                ID_EVENT_STEP_START);

        for (int kind = 0; kind < 4; ++kind) {
            handled.clear();
            // The events are const and ProcessEvent needs a mutable event, so each round processes
            // its own clone.
            std::unique_ptr<wxEvent> event(events[kind]->Clone());
            // taken is false when no bound handler accepted the event.
            const bool taken = handler.ProcessEvent(*event);
            if (kind == unbound) {
                EXPECT_FALSE(taken);
                EXPECT_EQ(std::vector<std::string>{}, handled);
            } else {
                EXPECT_TRUE(taken);
                EXPECT_EQ(std::vector<std::string>{seen[kind]}, handled);
            }
        }
    }
}

TEST(WorkerEvents, CloneCopiesEveryFieldAndOwnsItsStrings)
{
    wxString name = "folder/index.php";
    CEventProgress progress(1, 10, 110, 3, 20, 400, name, 4, 9);
    std::unique_ptr<CEventProgress> copy(static_cast<CEventProgress*>(progress.Clone()));
    // The original's name is changed after cloning; the copy keeps the old text and points at a
    // different buffer, so the strings are not shared.
    progress.name[0] = 'X';
    EXPECT_EQ("folder/index.php", copy->name);
    EXPECT_EQ(1, copy->step);
    EXPECT_EQ(10, copy->itemDone);
    EXPECT_EQ(110, copy->overallDone);
    EXPECT_EQ(3, copy->extra);
    EXPECT_EQ(20, copy->itemTotal);
    EXPECT_EQ(400, copy->overallTotal);
    EXPECT_EQ(4, copy->index);
    EXPECT_EQ(9, copy->count);
    EXPECT_NE(progress.name.wx_str(), copy->name.wx_str());

    CEventError error(240, 3, "refused", true, true);
    std::unique_ptr<CEventError> errorCopy(static_cast<CEventError*>(error.Clone()));
    EXPECT_EQ(240, errorCopy->step);
    EXPECT_EQ(3, errorCopy->code);
    EXPECT_EQ("refused", errorCopy->message);
    EXPECT_TRUE(errorCopy->offerReport);
    EXPECT_TRUE(errorCopy->waitForAnswer);
    EXPECT_NE(error.message.wx_str(), errorCopy->message.wx_str());

    CEventStepComplete complete(10, "script output");
    std::unique_ptr<CEventStepComplete> completeCopy(static_cast<CEventStepComplete*>(complete.Clone()));
    EXPECT_EQ(10, completeCopy->step);
    EXPECT_EQ("script output", completeCopy->result);
    // flag is not passed, yet reads 1: the two-argument constructor sets it.
    EXPECT_EQ(1, completeCopy->flag);
}

// Events queued from another thread reach the handler bound for their id,
// with their own copy of the text, after the sender's strings are gone.
TEST(WorkerEvents, QueuedFromAWorkerReachTheHandlerOfTheirId)
{
    wxEvtHandler handler;
    std::vector<int> steps;
    std::vector<wxString> texts;
    handler.Bind(
        EVT_INSTALLER_PROGRESS,
        [&](CEventProgress& event) {
            steps.push_back(event.step);
            texts.push_back(event.name);
        },
        ID_EVENT_PROGRESS);
    handler.Bind(
        EVT_INSTALLER_ERROR,
        [&](CEventError& event) {
            steps.push_back(event.step);
            texts.push_back(event.message);
        },
        ID_EVENT_ERROR);
    handler.Bind(
        EVT_INSTALLER_STEP_COMPLETE,
        [&](CEventStepComplete& event) {
            steps.push_back(event.step);
            texts.push_back(event.result);
        },
        ID_EVENT_STEP_COMPLETE);
    handler.Bind(
        EVT_INSTALLER_STEP_START, [&](CEventStepStart& event) { steps.push_back(event.step); },
        ID_EVENT_STEP_START);

    std::thread worker([&] {
        // name is local to the thread and gone after join, so the texts the handler records can
        // only come from the events' own copies.
        wxString name = "a.php";
        wxQueueEvent(&handler, new CEventStepStart(1));
        wxQueueEvent(&handler, new CEventProgress(1, 1, 1, 1, 2, 2, name, 0, 1));
        wxQueueEvent(&handler, new CEventError(240, -1, wxString("lost ") + name, false, false));
        wxQueueEvent(&handler, new CEventStepComplete(1, "ok"));
    });
    // Joining first means all four events are queued before the rounds start.
    worker.join();
    // Without an application object each call handles one queued event.
    for (int round = 0; round < 4; ++round)
        handler.ProcessPendingEvents();

    // Steps come back in queueing order; the step start carries no text, so only three texts are
    // kept.
    EXPECT_EQ((std::vector<int>{1, 1, 240, 1}), steps);
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ("a.php", texts[0]);
    EXPECT_EQ("lost a.php", texts[1]);
    EXPECT_EQ("ok", texts[2]);
}

} // namespace
