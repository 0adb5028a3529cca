#include "core/WorkFolderName.h"

#include <cstdlib>

std::string DrawWorkFolderName()
{
    std::string name = "kdr-work-dir-";
    for (int digit = 0; digit < 12; ++digit)
        name += static_cast<char>('0' + rand() % 10);
    return name;
}
