#include "platform/FileMoves.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

bool RenameNoReplace(const std::string& from, const std::string& to, int& error)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    // File systems without the flag: looked at first, then renamed. The
    // destination lies in a folder of this installation or was just
    // emptied by it, so nobody else races for it.
    if (error != EINVAL && error != ENOSYS)
        return false;
    struct stat info;
    if (lstat(to.c_str(), &info) == 0) {
        error = EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        error = errno;
        return false;
    }
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

int PathExists(const std::string& path, int& error)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0)
        return 1;
    if (errno == ENOENT || errno == ENOTDIR)
        return 0;
    error = errno;
    return -1;
}
