// Named POSIX semaphores live in /dev/shm and are shared by every process on
// the machine, and the driver's own tests release "package_tessaly_semaphore"
// too. So the test process moves into a mount namespace of its own with a
// fresh /dev/shm before main() starts any thread; the stubs and fake drivers
// it starts inherit it. Without the right to do that (not root), the tests
// share the machine's semaphores and only the ctest resource lock orders them.
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>

namespace
{

bool UsePrivateSharedMemory()
{
    int rc = unshare(CLONE_NEWNS);
    if (rc != 0)
        return false;
    // Without this, the mount below would propagate to the whole machine.
    rc = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (rc != 0)
        return false;
    rc = mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
    return rc == 0;
}

const bool g_privateSharedMemory = [] {
    bool isolated = UsePrivateSharedMemory();
    if (!isolated)
        fprintf(stderr, "note: semaphores are shared with other processes on this machine\n");
    return isolated;
}();

} // namespace
