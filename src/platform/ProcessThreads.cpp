/*
 * Counts this process's threads from the entries of /proc/self/task and polls that count every 2
 * ms until only the caller remains or the deadline passes.
 */
#include "platform/ProcessThreads.h"

#include <dirent.h>
#include <thread>

int CountProcessThreads()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    int count = 0;
    for (struct dirent* entry = readdir(tasks); entry != nullptr; entry = readdir(tasks)) {
        // This skips "." and "..", and each other entry is one thread id.
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

bool WaitUntilOnlyThread(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int count = CountProcessThreads();
        if (count == 1)
            return true;
        if (count == 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
