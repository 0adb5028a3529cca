/*
 * Wraps POSIX named semaphores: the stub creates a fresh one at count zero and waits with a
 * deadline, while the driver opens it by name and posts once.
 */
#include "platform/NamedSemaphore.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>

std::string SemaphorePosixName(const std::string& name)
{
    // "abc" becomes "/abc", "/abc" stays, and an empty name becomes "/".
    return name.empty() || name[0] != '/' ? "/" + name : name;
}

bool ReleaseNamedSemaphore(const std::string& name)
{
    sem_t* sem = sem_open(SemaphorePosixName(name).c_str(), 0);
    // Without O_CREAT this fails when nobody created it, which counts as success.
    if (sem == SEM_FAILED)
        return true;
    sem_post(sem);
    sem_close(sem);
    return true;
}

CNamedSemaphore::CNamedSemaphore(const std::string& name) : m_name(SemaphorePosixName(name))
{
    // A stale semaphore of a crashed run could hold a count already.
    sem_unlink(m_name.c_str());
    sem_t* sem = sem_open(m_name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    // On failure the handle stays null, so Wait answers false and the destructor does nothing.
    m_handle = sem == SEM_FAILED ? nullptr : sem;
}

CNamedSemaphore::~CNamedSemaphore()
{
    if (!m_handle)
        return;
    sem_close(static_cast<sem_t*>(m_handle));
    sem_unlink(m_name.c_str());
}

bool CNamedSemaphore::IsOk() const
{
    return m_handle != nullptr;
}

bool CNamedSemaphore::Wait(int timeoutMs)
{
    if (!m_handle)
        return false;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (timeoutMs % 1000) * 1000000L;
    // sem_timedwait takes an absolute realtime deadline, so overflowing nanoseconds carry into
    // seconds.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        int rc = sem_timedwait(static_cast<sem_t*>(m_handle), &deadline);
        if (rc == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
