#include "platform/NamedSemaphore.h"
#include "startup/DriverApp.h"

bool ReleaseStubSemaphore()
{
    // A stub that created no semaphore does not disturb start-up.
    ReleaseNamedSemaphore(kStubSemaphoreName);
    return true;
}
