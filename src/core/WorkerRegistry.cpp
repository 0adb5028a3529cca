// The installer core's registry of running workers and the control
// operations that the user-interface thread calls on them. The lock guards
// the list only: every call into a worker happens after it is released, on a
// shared reference that keeps the worker's control side alive.
#include "core/Installer.h"
#include "core/InstallerWorker.h"

#include <algorithm>
#include <thread>

namespace
{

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

void CInstaller::RegisterWorker(const std::shared_ptr<CInstallerWorker>& worker)
{
    CWorkersLockGuard lock(m_workersLock);
    m_workers.push_back(worker);
    m_liveWorkers.erase(
        std::remove_if(m_liveWorkers.begin(), m_liveWorkers.end(),
                       [](const std::shared_ptr<CInstallerWorker>& entry) { return entry->HasEnded(); }),
        m_liveWorkers.end());
    m_liveWorkers.push_back(worker);
}

void CInstaller::UnregisterWorker(const CInstallerWorker* worker)
{
    CWorkersLockGuard lock(m_workersLock);
    auto found = std::find_if(
        m_workers.begin(), m_workers.end(),
        [worker](const std::shared_ptr<CInstallerWorker>& entry) { return entry.get() == worker; });
    if (found != m_workers.end())
        m_workers.erase(found);
}

std::shared_ptr<CInstallerWorker> CInstaller::LastWorker() const
{
    CWorkersLockGuard lock(m_workersLock);
    if (m_workers.empty())
        return nullptr;
    return m_workers.back();
}

bool CInstaller::SuspendWorker()
{
    std::shared_ptr<CInstallerWorker> worker = LastWorker();
    return worker && worker->Suspend();
}

bool CInstaller::ResumeWorker()
{
    std::shared_ptr<CInstallerWorker> worker = LastWorker();
    return worker && worker->Resume();
}

bool CInstaller::StopWorker()
{
    std::shared_ptr<CInstallerWorker> worker = LastWorker();
    if (!worker)
        return false;
    worker->RequestStop();
    return worker->WaitForEnd(std::chrono::milliseconds(-1));
}

void CInstaller::AnswerWorkers(int value)
{
    std::vector<std::shared_ptr<CInstallerWorker>> workers;
    {
        CWorkersLockGuard lock(m_workersLock);
        workers = m_workers;
    }
    for (const std::shared_ptr<CInstallerWorker>& worker : workers)
        worker->Answer(value);
}

void CInstaller::ReportTransferSpeed(int kbPerSecond)
{
    std::vector<std::shared_ptr<CInstallerWorker>> workers;
    {
        CWorkersLockGuard lock(m_workersLock);
        workers = m_workers;
    }
    for (const std::shared_ptr<CInstallerWorker>& worker : workers)
        worker->ReportTransferSpeed(kbPerSecond);
}

size_t CInstaller::GetWorkerCount() const
{
    CWorkersLockGuard lock(m_workersLock);
    return m_workers.size();
}

bool CInstaller::WaitForWorkers(std::chrono::milliseconds timeout)
{
    // A worker leaves the registry before its last report (the result of the
    // removal task), so the wait goes by the list of workers not yet ended.
    // Workers started meanwhile (a tidy after an upload) are picked up by the
    // next round.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::shared_ptr<CInstallerWorker>> workers;
        {
            CWorkersLockGuard lock(m_workersLock);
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
            if (timeout.count() >= 0) {
                left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() < 0)
                    return false;
            }
            if (!worker->WaitForEnd(left))
                return false;
        }
    }
}

void CInstaller::StopAllWorkers()
{
    std::vector<std::shared_ptr<CInstallerWorker>> workers;
    {
        CWorkersLockGuard lock(m_workersLock);
        workers = m_liveWorkers;
    }
    for (const std::shared_ptr<CInstallerWorker>& worker : workers)
        worker->RequestStop();
    WaitForWorkers();
}
