/*
 * Opens a whole regular file as one archive section, from offset 0 through its size.
 */
#include "package/Archive.h"

#include <cstdint>
#include <sys/stat.h>

bool CArchiveBase::OpenFile(const std::string& path)
{
    struct stat info;
    int rc = stat(path.c_str(), &info);
    // A file larger than INT32_MAX bytes would not fit the 32-bit section length that Open takes.
    if (rc != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
        return false;
    }
    return Open(path, 0, static_cast<int32_t>(info.st_size));
}
