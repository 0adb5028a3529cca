/*
 * Names each run's log after its start time and deletes older logs from a folder, judging age by
 * the number in each file's name.
 */
#include "core/LogFiles.h"

#include <cstdio>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const long long kOneDay = 86400;

bool IsRecentLog(const char* name, time_t now)
{
    long long started = 0;
    if (sscanf(name, "QuarvelInstallerLog_%lli.txt", &started) != 1)
        return false;
    // Kept while the start is at most a day before now: with now at 1000000, 913600 is kept and
    // 913599 is deleted.
    return started + kOneDay >= static_cast<long long>(now);
}

} // namespace

std::string LogFileName(time_t started)
{
    char name[64];
    snprintf(name, sizeof(name), "QuarvelInstallerLog_%lld.txt", static_cast<long long>(started));
    return name;
}

void DeleteOldLogs(const std::string& folder, time_t now)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    for (;;) {
        struct dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (fnmatch("QuarvelInstaller*.txt", entry->d_name, FNM_PERIOD) != 0)
            continue;
        if (IsRecentLog(entry->d_name, now))
            continue;
        std::string path = folder + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        // lstat does not follow links, so matching links and folders stay.
        if (!S_ISREG(info.st_mode))
            continue;
        unlink(path.c_str());
    }
    closedir(dir);
}
