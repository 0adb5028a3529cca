#pragma once
// The registry of running workers and the control operations that the
// user-interface thread (or the unattended runner) calls on them. The engine
// registers each worker it starts; the core owns the registry so that the
// workers end before the installation's state they use goes away.
//
// The lock guards the lists only: every call into a worker happens after it
// is released, on a shared reference that keeps the worker's control side
// alive.
#include <chrono>
#include <memory>
#include <vector>
#include <wx/thread.h>

class CInstallerWorker;

class CWorkerRegistry
{
  public:
    CWorkerRegistry() = default;
    CWorkerRegistry(const CWorkerRegistry&) = delete;
    CWorkerRegistry& operator=(const CWorkerRegistry&) = delete;

    // Registering happens before the worker's thread starts, unregistering
    // when its task has ended.
    void Register(const std::shared_ptr<CInstallerWorker>& worker);
    void Unregister(const CInstallerWorker* worker);

    // Control of the most recently registered worker; with none registered
    // they do nothing and answer false.
    bool SuspendWorker();
    bool ResumeWorker();
    // Asks the worker to end (its upload pool stops) and waits until it has.
    bool StopWorker();
    // Hands the user's answer to every worker (2 cancel, 0 go on or retry).
    void AnswerWorkers(int value);
    // The measured rate (KB/s) to every worker that runs an upload pool.
    void ReportTransferSpeed(int kbPerSecond);
    size_t GetWorkerCount() const;
    // Waits until every worker started has ended, its last report included;
    // false on timeout (negative: no limit).
    bool WaitForWorkers(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Asks every worker not yet ended to end and waits for all of them.
    void StopAllWorkers();

  private:
    std::shared_ptr<CInstallerWorker> LastWorker() const;
    std::vector<std::shared_ptr<CInstallerWorker>> Registered() const;

    // No other lock is taken while it is held.
    mutable wxSemaphore m_lock{1, 0};
    std::vector<std::shared_ptr<CInstallerWorker>> m_workers;
    // Every worker started and not yet seen ended (those that left m_workers
    // may still be delivering their last report).
    std::vector<std::shared_ptr<CInstallerWorker>> m_liveWorkers;
};
