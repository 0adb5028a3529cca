#pragma once
// POSIX named semaphores stand in for the Windows ones the stub and the
// driver share. The name is used as given, with the leading "/" POSIX wants.
#include <string>

// Driver side: releases the semaphore by one when it exists. A missing
// semaphore is no error.
bool ReleaseNamedSemaphore(const std::string& name);

// Stub side: owns the semaphore for the life of the object and removes its
// name afterwards (a POSIX semaphore outlives its processes).
class CNamedSemaphore
{
  public:
    explicit CNamedSemaphore(const std::string& name);
    ~CNamedSemaphore();
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    bool IsOk() const;
    // True when released within the time; false on time-out or error.
    bool Wait(int timeoutMs);

  private:
    std::string m_name;
    void* m_handle;
};

std::string SemaphorePosixName(const std::string& name);
