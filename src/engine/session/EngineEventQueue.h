#pragma once
// A front end without an event loop of its own (the unattended installer,
// tests) receives the workers' reports through this queue: CQueuedReports is
// the listener and callbacks a worker calls on its own thread; it copies
// every report into a CEngineEvent and queues it. The front end takes the
// events on its thread, in the order they were reported, and hands them to
// its flows. Functions queued with Post run in the same order, after every
// report queued before them.
#include "engine/workers/DetectionCallbacks.h"
#include "transfer/InstallerListener.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <wx/string.h>

struct CEngineEvent {
    enum Kind {
        STEP_START,
        PROGRESS,
        ACTIVITY,
        STEP_COMPLETE,
        ERROR,
        DETECTION_STATUS,
        DETECTION_RESULT,
        DETECTION_ERROR,
        DETECTION_DONE,
        RESULT,
        CALL,
    };
    Kind kind = STEP_START;
    // Which CQueuedReports queued it: a front end with several pages routes
    // each report to the page that started the task, as window events go to
    // the window they were queued to.
    int source = 0;
    int step = 0;
    // PROGRESS
    int itemDone = 0;
    int overallDone = 0;
    int itemTotal = 0;
    int overallTotal = 0;
    int extra = 0;
    int index = 0;
    int count = 0;
    // The progress item's name, the completion's result or the error's message.
    wxString text;
    // ERROR
    bool offerReport = false;
    bool waitForAnswer = false;
    int code = 0;
    // ACTIVITY: finished; RESULT: ok
    bool flag = false;
    // DETECTION_RESULT: value; DETECTION_ERROR: response code, transfer code, message
    int value = 0;
    int responseCode = 0;
    int transferCode = 0;
    std::string detail;
    // CALL
    std::function<void()> call;
};

class CEngineEventQueue
{
  public:
    void Push(CEngineEvent event);
    // Runs call on the taking thread after the events queued before it.
    void Post(std::function<void()> call);
    // The next event; false when none arrived within the timeout.
    bool Take(CEngineEvent& event, std::chrono::milliseconds timeout);
    bool Empty() const;
    // Wakes a Take that waits, e.g. after a signal.
    void Wake();
    // For a front end that does not wait in Take (its own event loop): called
    // after every Push and Post, on the pushing thread, outside the lock. Set
    // it before anything is pushed.
    void SetPushed(std::function<void()> pushed) { m_pushed = std::move(pushed); }

  private:
    std::function<void()> m_pushed;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<CEngineEvent> m_events;
    bool m_woken = false;
};

// How long a worker that reports a finished activity waits before it goes on.
inline constexpr std::chrono::milliseconds kActivityFinishedPause{550};

// Any thread: copies each report into the queue. Progress reports replace a
// progress report of the same step still waiting at the end of the queue, so
// a fast transfer cannot flood a slow front end.
class CQueuedReports : public CInstallerListener,
                       public CHTTPDetectionCallback,
                       public CInstallerSimpleCallback
{
  public:
    CQueuedReports(CEngineEventQueue& queue, int source = 0) : m_queue(queue), m_source(source) {}

    void OnStepStart(int step) override;
    void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal, int extra,
                    const wxString& name, int index, int count) override;
    void OnActivity(bool finished) override;
    void OnStepComplete(int step, const wxString& result) override;
    void OnError(int step, const wxString& message, bool offerReport, bool waitForAnswer, int code) override;

    void OnDetectionStatus(int code) override;
    void OnDetectionResult(int value) override;
    void OnDetectionError(int responseCode, int transferCode, const std::string& message) override;
    void OnDetectionDone() override;

    void OnResult(bool ok) override;

  private:
    void Push(CEngineEvent event);

    CEngineEventQueue& m_queue;
    int m_source;
};
