/*
 * A mutex-guarded first-in first-out queue that worker threads fill and one front-end thread
 * drains. CQueuedReports turns each listener callback into a CEngineEvent, stamps it with its
 * source and hands it to CEngineEventQueue::Push. Push merges repeated progress reports and
 * waiting pulses at the tail, signals the condition variable and then calls the pushed hook
 * outside the lock. Take either waits up to its timeout for an event or a Wake, or polls when the
 * timeout is zero. Post puts functions in the same stream, so they run in order among the reports.
 */
#include "engine/session/EngineEventQueue.h"

#include <thread>
#include <utility>

// Only the tail is compared. So progress for step 3, index 2 at 40% and then at 60% leaves a
// single event showing 60%, but a progress report for index 3, or any event queued between the
// two, keeps both.
void CEngineEventQueue::Push(CEngineEvent event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool replaced = false;
        if (event.kind == CEngineEvent::PROGRESS && !m_events.empty()) {
            CEngineEvent& last = m_events.back();
            if (last.kind == CEngineEvent::PROGRESS && last.source == event.source &&
                last.step == event.step && last.index == event.index) {
                // The newer report overwrites the older one in place, so it keeps the older one's
                // position in the queue.
                last = std::move(event);
                replaced = true;
            }
        }
        // libcurl calls the activity hook many times a second; one waiting
        // pulse says as much as many.
        if (event.kind == CEngineEvent::ACTIVITY && !event.flag && !m_events.empty()) {
            // A finished pulse (flag true) is never dropped, and neither is a pulse that follows
            // another kind of event or another source's pulse.
            const CEngineEvent& last = m_events.back();
            if (last.kind == CEngineEvent::ACTIVITY && !last.flag && last.source == event.source)
                replaced = true;
        }
        if (!replaced)
            m_events.push_back(std::move(event));
        // The notify is made while still holding the lock, and it wakes one waiting Take.
        m_changed.notify_one();
    }
    // m_pushed is read without the lock, which is why it must be set before the first push.
    if (m_pushed)
        m_pushed();
}

// A CALL event is neither PROGRESS nor ACTIVITY, so it is never merged away, and it lands after
// everything queued before it.
void CEngineEventQueue::Post(std::function<void()> call)
{
    CEngineEvent event;
    event.kind = CEngineEvent::CALL;
    event.call = std::move(call);
    Push(std::move(event));
}

bool CEngineEventQueue::Take(CEngineEvent& event, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate makes Take return at once when events are already queued, and it absorbs
    // spurious wakeups. A zero timeout turns Take into a non-blocking poll.
    m_changed.wait_for(lock, timeout, [this] { return !m_events.empty() || m_woken; });
    // The first Take to see the flag clears it, so one Wake ends at most one wait. A Wake made
    // while nobody waits makes the next Take return immediately.
    m_woken = false;
    // After a timeout or a Wake with nothing queued, event is left untouched.
    if (m_events.empty())
        return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

bool CEngineEventQueue::Empty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.empty();
}

void CEngineEventQueue::Wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = true;
    m_changed.notify_all();
}

void CQueuedReports::Push(CEngineEvent event)
{
    // The stamped source overrides whatever the caller put in the event, so every report of this
    // object routes to the same phase.
    event.source = m_source;
    m_queue.Push(std::move(event));
}

void CQueuedReports::OnStepStart(int step)
{
    CEngineEvent event;
    event.kind = CEngineEvent::STEP_START;
    event.step = step;
    Push(std::move(event));
}

void CQueuedReports::OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                                int extra, const wxString& name, int index, int count)
{
    CEngineEvent event;
    event.kind = CEngineEvent::PROGRESS;
    event.step = step;
    event.itemDone = itemDone;
    event.overallDone = overallDone;
    event.itemTotal = itemTotal;
    event.overallTotal = overallTotal;
    event.extra = extra;
    // A deep copy: the reporting thread may change its string afterwards.
    event.text = wxString(name.wc_str());
    event.index = index;
    event.count = count;
    Push(std::move(event));
}

// The finished pulse is queued before the pause, so the front end can draw full gauges while this
// reporting thread sleeps. A not-finished pulse returns at once.
void CQueuedReports::OnActivity(bool finished)
{
    CEngineEvent event;
    event.kind = CEngineEvent::ACTIVITY;
    event.flag = finished;
    Push(std::move(event));
    // The gauges stand full for a moment before the worker's next report
    // (a new step) empties them.
    if (finished)
        std::this_thread::sleep_for(kActivityFinishedPause);
}

void CQueuedReports::OnStepComplete(int step, const wxString& result)
{
    CEngineEvent event;
    event.kind = CEngineEvent::STEP_COMPLETE;
    event.step = step;
    event.text = wxString(result.wc_str());
    Push(std::move(event));
}

void CQueuedReports::OnError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                             int code)
{
    CEngineEvent event;
    event.kind = CEngineEvent::ERROR;
    event.step = step;
    event.text = wxString(message.wc_str());
    event.offerReport = offerReport;
    event.waitForAnswer = waitForAnswer;
    event.code = code;
    Push(std::move(event));
}

void CQueuedReports::OnDetectionStatus(int code)
{
    CEngineEvent event;
    event.kind = CEngineEvent::DETECTION_STATUS;
    // The detection status code travels in the step field.
    event.step = code;
    Push(std::move(event));
}

void CQueuedReports::OnDetectionResult(int value)
{
    CEngineEvent event;
    event.kind = CEngineEvent::DETECTION_RESULT;
    event.value = value;
    Push(std::move(event));
}

void CQueuedReports::OnDetectionError(int responseCode, int transferCode, const std::string& message)
{
    CEngineEvent event;
    event.kind = CEngineEvent::DETECTION_ERROR;
    event.responseCode = responseCode;
    event.transferCode = transferCode;
    event.detail = message;
    Push(std::move(event));
}

void CQueuedReports::OnDetectionDone()
{
    CEngineEvent event;
    event.kind = CEngineEvent::DETECTION_DONE;
    Push(std::move(event));
}

void CQueuedReports::OnResult(bool ok)
{
    CEngineEvent event;
    event.kind = CEngineEvent::RESULT;
    event.flag = ok;
    Push(std::move(event));
}
