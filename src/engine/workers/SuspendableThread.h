#pragma once
// A background thread that its controller can pause at the thread's next
// checkpoint, resume and ask to end.
//
// The protocol: Suspend takes the single token of the run gate and sets the
// pause request, then waits until the thread acknowledges at a checkpoint.
// A checkpoint that sees the request acknowledges and waits for the token;
// Resume hands it back. A delete request makes every checkpoint answer false.
//
// The thread is detached and deletes itself when its task has ended, so the
// protocol's state lives in a shared control block: the controller holds the
// block, never the thread, and a control call cannot meet a deleted thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <wx/thread.h>

class CThreadControl
{
  public:
    CThreadControl() = default;
    virtual ~CThreadControl() = default;
    CThreadControl(const CThreadControl&) = delete;
    CThreadControl& operator=(const CThreadControl&) = delete;

    // Controller side. Suspend blocks until the thread stops at a
    // checkpoint; it also returns when the thread ends or while the thread
    // waits for an answer (it is then at rest already).
    virtual bool Suspend();
    // Ends a pause; false when none was in effect.
    virtual bool Resume();
    // Every later checkpoint answers false; a pause in effect ends.
    void RequestDelete();
    bool IsDeleteRequested() const { return m_deleteRequested; }
    bool WaitForEnd(std::chrono::milliseconds timeout);
    bool HasEnded() const;

    // Thread side: the checkpoint (may block while paused) and the end.
    bool Checkpoint();
    void MarkEnded();
    // The thread blocks on something its controller answers (not a
    // checkpoint), e.g. a question to the user.
    void SetAtRest(bool atRest) { m_atRest = atRest; }

  private:
    std::atomic<bool> m_pauseRequested{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_deleteRequested{false};
    std::atomic<bool> m_atRest{false};
    wxSemaphore m_runGate{1, 0};
    wxSemaphore m_pauseAck{0, 0};
    mutable std::mutex m_endLock;
    std::condition_variable m_endChanged;
    bool m_ended = false;
};

class CSuspendableThread : public wxThread
{
  public:
    explicit CSuspendableThread(std::shared_ptr<CThreadControl> control);

    virtual bool Suspend() { return m_control->Suspend(); }
    virtual bool Resume() { return m_control->Resume(); }
    // The checkpoint, on the thread itself.
    bool ShouldContinue() { return m_control->Checkpoint(); }

  protected:
    std::shared_ptr<CThreadControl> m_control;
};
