/*
 * Compiles a named locale with localedef into a process-wide temporary folder, so tests can point
 * LOCPATH at it.
 */
#include "support/TestLocale.h"

#include "support/TestPackage.h"

#include <cstdlib>

namespace tessaly_test
{

std::string TestLocalePath(const std::string& locale)
{
    // The folder is made on the first call and removed, with everything in it, when the process
    // exits.
    static TempFolder folder;
    std::string compiled = folder.File(locale + ".UTF-8");
    if (!FileExists(compiled)) {
        std::string command = "localedef -i " + locale + " -f UTF-8 " + compiled + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        (void)status; // localedef may warn and still write the locale
    }
    // Success is judged by whether the compiled locale exists, not by localedef's exit status.
    return FileExists(compiled) ? folder.Path() : std::string();
}

} // namespace tessaly_test
