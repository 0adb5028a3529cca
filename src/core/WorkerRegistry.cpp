/*
 * Tracks installer workers in two lists under one semaphore that admits a single holder: m_workers
 * holds those registered and not yet unregistered, and m_liveWorkers holds those not yet seen
 * ended. Single-worker controls act on the newest registered worker, and broadcasts act on all
 * registered ones; each copies shared references under the lock and calls the workers only after
 * releasing it. Waiting and stopping all use m_liveWorkers.
 */
#include "core/WorkerRegistry.h"

#include "core/InstallerWorker.h"

#include <algorithm>
#include <thread>

namespace
{

// Waits on construction and posts on destruction, so every return path releases the lock; copying
// is deleted so the semaphore is posted only once.
class CWorkersLockGuard
{
  public:
    explicit CWorkersLockGuard(wxSemaphore& lock) : m_lock(lock) { m_lock.Wait(); }
    ~CWorkersLockGuard() { m_lock.Post(); }
    CWorkersLockGuard(const CWorkersLockGuard&) = delete;
    CWorkersLockGuard& operator=(const CWorkersLockGuard&) = delete;

  private:
    wxSemaphore& m_lock;
};

} // namespace

void CWorkerRegistry::Register(const std::shared_ptr<CInstallerWorker>& worker)
{
    CWorkersLockGuard lock(m_lock);
    m_workers.push_back(worker);
    // Pruning ended workers here keeps the list from holding every worker ever started.
    m_liveWorkers.erase(
        std::remove_if(m_liveWorkers.begin(), m_liveWorkers.end(),
                       [](const std::shared_ptr<CInstallerWorker>& entry) { return entry->HasEnded(); }),
        m_liveWorkers.end());
    m_liveWorkers.push_back(worker);
}

void CWorkerRegistry::Unregister(const CInstallerWorker* worker)
{
    CWorkersLockGuard lock(m_lock);
    auto found = std::find_if(
        m_workers.begin(), m_workers.end(),
        [worker](const std::shared_ptr<CInstallerWorker>& entry) { return entry.get() == worker; });
    // An unknown pointer or a repeated call changes nothing; only the first match is erased.
    if (found != m_workers.end())
        m_workers.erase(found);
}

std::shared_ptr<CInstallerWorker> CWorkerRegistry::LastWorker() const
{
    CWorkersLockGuard lock(m_lock);
    if (m_workers.empty())
        return nullptr;
    // The shared copy keeps the worker usable after the lock is released, even if it unregisters
    // meanwhile.
    return m_workers.back();
}

bool CWorkerRegistry::SuspendWorker()
{
    std::shared_ptr<CInstallerWorker> worker = LastWorker();
    // With no worker, the && answers false before any call is made.
    return worker && worker->Suspend();
}

bool CWorkerRegistry::ResumeWorker()
{
    std::shared_ptr<CInstallerWorker> worker = LastWorker();
    return worker && worker->Resume();
}

bool CWorkerRegistry::StopWorker()
{
    std::shared_ptr<CInstallerWorker> worker = LastWorker();
    if (!worker)
        return false;
    worker->RequestStop();
    return worker->WaitForEnd(std::chrono::milliseconds(-1));
}

std::vector<std::shared_ptr<CInstallerWorker>> CWorkerRegistry::Registered() const
{
    CWorkersLockGuard lock(m_lock);
    return m_workers;
}

void CWorkerRegistry::AnswerWorkers(int value)
{
    for (const std::shared_ptr<CInstallerWorker>& worker : Registered())
        worker->Answer(value);
}

void CWorkerRegistry::ReportTransferSpeed(int kbPerSecond)
{
    for (const std::shared_ptr<CInstallerWorker>& worker : Registered())
        worker->ReportTransferSpeed(kbPerSecond);
}

size_t CWorkerRegistry::GetWorkerCount() const
{
    CWorkersLockGuard lock(m_lock);
    return m_workers.size();
}

bool CWorkerRegistry::WaitForWorkers(std::chrono::milliseconds timeout)
{
    // A worker leaves the registry before its last report (the result of the
    // removal task), so the wait goes by the list of workers not yet ended.
    // Workers started meanwhile (a tidy after an upload) are picked up by the
    // next round.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::shared_ptr<CInstallerWorker>> workers;
        {
            CWorkersLockGuard lock(m_lock);
            m_liveWorkers.erase(std::remove_if(m_liveWorkers.begin(), m_liveWorkers.end(),
                                               [](const std::shared_ptr<CInstallerWorker>& entry) {
                                                   return entry->HasEnded();
                                               }),
                                m_liveWorkers.end());
            workers = m_liveWorkers;
        }
        if (workers.empty())
            return true;
        for (const std::shared_ptr<CInstallerWorker>& worker : workers) {
            std::chrono::milliseconds left(-1);
            // A negative timeout leaves left at -1; otherwise, for example, 1000 ms with 400 ms
            // spent on the first worker leaves about 600 ms for the second.
            if (timeout.count() >= 0) {
                left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() < 0)
                    return false;
            }
            // True comes only from a round that finds no unended worker, so workers registered
            // meanwhile are waited for in the next round.
            if (!worker->WaitForEnd(left))
                return false;
        }
    }
}

void CWorkerRegistry::StopAllWorkers()
{
    std::vector<std::shared_ptr<CInstallerWorker>> workers;
    {
        CWorkersLockGuard lock(m_lock);
        workers = m_liveWorkers;
    }
    for (const std::shared_ptr<CInstallerWorker>& worker : workers)
        worker->RequestStop();
    // Uses the default timeout, so it waits without limit; the result is not used.
    WaitForWorkers();
}
