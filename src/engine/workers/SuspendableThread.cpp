/*
 * Pausing rests on two semaphores and atomic flags, and ending on a mutex-guarded flag with a
 * condition variable. Suspend takes the run gate's single token and then polls for an
 * acknowledgement. Checkpoint acknowledges and blocks on the gate until Resume or RequestDelete
 * posts the token back. MarkEnded releases WaitForEnd.
 */
#include "engine/workers/SuspendableThread.h"

bool CThreadControl::Suspend()
{
    if (m_paused || HasEnded())
        return true;
    // Acknowledgements of earlier pauses the controller did not wait for.
    while (m_pauseAck.TryWait() == wxSEMA_NO_ERROR) {
    }
    // Holding the gate's only token is what makes the thread block at its next checkpoint.
    if (m_runGate.Wait() != wxSEMA_NO_ERROR)
        return false;
    m_paused = true;
    m_pauseRequested = true;
    // Polls every 50 ms, because a thread waiting for an answer, or one that has ended, never
    // acknowledges.
    for (;;) {
        const wxSemaError result = m_pauseAck.WaitTimeout(50);
        if (result == wxSEMA_NO_ERROR)
            return true;
        if (result != wxSEMA_TIMEOUT)
            return false;
        if (m_atRest || HasEnded())
            return true;
    }
}

bool CThreadControl::Resume()
{
    // The exchange lets only one Resume post, so the gate never holds more than one token.
    if (!m_paused.exchange(false))
        return false;
    m_pauseRequested = false;
    return m_runGate.Post() == wxSEMA_NO_ERROR;
}

void CThreadControl::RequestDelete()
{
    m_deleteRequested = true;
    // Frees a thread blocked at a checkpoint so that it sees the delete flag.
    Resume();
}

bool CThreadControl::Checkpoint()
{
    if (m_deleteRequested)
        return false;
    if (!m_pauseRequested)
        return true;
    m_pauseAck.Post();
    m_runGate.Wait();
    // Gives the borrowed token back for the next Suspend.
    m_runGate.Post();
    return !m_deleteRequested;
}

void CThreadControl::MarkEnded()
{
    {
        std::lock_guard<std::mutex> lock(m_endLock);
        m_ended = true;
    }
    m_endChanged.notify_all();
}

bool CThreadControl::HasEnded() const
{
    std::lock_guard<std::mutex> lock(m_endLock);
    return m_ended;
}

bool CThreadControl::WaitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_endLock);
    // A negative timeout means no limit.
    if (timeout.count() < 0) {
        m_endChanged.wait(lock, [this] { return m_ended; });
        return true;
    }
    return m_endChanged.wait_for(lock, timeout, [this] { return m_ended; });
}

CSuspendableThread::CSuspendableThread(std::shared_ptr<CThreadControl> control)
    : wxThread(wxTHREAD_DETACHED), m_control(std::move(control))
{
}
