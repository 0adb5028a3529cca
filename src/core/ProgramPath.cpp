#include "core/ProgramPath.h"

namespace
{

// Set once by start-up before any other thread exists.
std::string g_programPath;

} // namespace

void SetProgramPath(const std::string& path)
{
    g_programPath = path;
}

const std::string& GetProgramPath()
{
    return g_programPath;
}

std::string ProgramFolderWithSlash(const std::string& programPath)
{
    size_t slash = programPath.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return programPath.substr(0, slash + 1);
}
