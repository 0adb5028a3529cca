/*
 * Creates the program subfolder of a temporary test folder and lists the entries at that folder's
 * root whose names start with a prefix, always in sorted order.
 */
#include "support/DriverRunFolder.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace tessaly_test
{

DriverRunFolder::DriverRunFolder()
{
    // Mode 0700 gives only the owner access; ProgramPath() points inside this folder.
    mkdir(ProgramFolder().c_str(), 0700);
}

std::vector<std::string> DriverRunFolder::NamesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> names;
    DIR* dir = opendir(Path().c_str());
    if (!dir)
        return names;
    for (;;) {
        struct dirent* entry = readdir(dir);
        if (!entry)
            break;
        std::string name = entry->d_name;
        // rfind starting at position 0 can match only at the beginning, so this is a plain prefix
        // test.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    // readdir returns entries in no fixed order, so sorting makes the result stable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tessaly_test
