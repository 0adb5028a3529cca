#pragma once
// What the installer core's registry knows of a running worker: the control
// side that the user-interface thread (or the unattended runner) uses while
// the worker's own thread runs its task. The engine implements it; the core
// only keeps the registry, so it needs no engine header.
//
// An object of this kind outlives the worker's thread for as long as someone
// holds it, so a control call never races with the thread's end.
#include <chrono>

class CInstallerWorker
{
  public:
    virtual ~CInstallerWorker() = default;

    // Blocks until the worker stops at its next checkpoint (or has ended, or
    // waits for an answer); false when the hand-over failed.
    virtual bool Suspend() = 0;
    virtual bool Resume() = 0;
    // Asks the worker to end: its upload pool stops, a pause or a question it
    // waits on is released (the question as cancelled), and its next
    // checkpoint answers false. Does not wait.
    virtual void RequestStop() = 0;
    // Waits until the worker's thread has finished its task and its end
    // reports; false on timeout (a negative timeout waits for ever).
    virtual bool WaitForEnd(std::chrono::milliseconds timeout) = 0;
    virtual bool HasEnded() const = 0;
    // The user's answer to the question the worker waits on.
    virtual void Answer(int value) = 0;
    // The measured transfer rate, for a worker that runs an upload pool.
    virtual void ReportTransferSpeed(int kbPerSecond) = 0;
};
