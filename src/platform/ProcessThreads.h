#pragma once
// Workers are detached threads that delete themselves: the registry learns of
// their end from inside the thread, a moment before the thread has really
// gone. A process that ends in that moment races the thread's own exit, so
// programs without a window loop wait here before they return from main.
#include <chrono>

// Threads of this process, the calling one included; 0 when unknown.
int CountProcessThreads();

// Waits until the calling thread is the only one left, at most the timeout.
// False when others remain (or they cannot be counted).
bool WaitUntilOnlyThread(std::chrono::milliseconds timeout);
