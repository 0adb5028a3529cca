/*
 * Runs the system msgfmt, found through PATH, on a .po file and waits for it; a failed launch, an
 * abnormal end or a non-zero exit status throws CPackError.
 */
#include "CatalogCompiler.h"

#include "PackError.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace pack
{

void CompileCatalog(const std::string& poFile, const std::string& moFile, const std::string& what)
{
    // The "--" keeps a catalog path that begins with "-" from being read as an option; argv points
    // into these strings, so they must outlive the spawn.
    std::vector<std::string> arguments = {"msgfmt", "--check", "-o", moFile, "--", poFile};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "msgfmt", nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        throw CPackError(what + ": cannot run msgfmt (install gettext): " + strerror(rc));
    int status = 0;
    pid_t waited;
    // waitpid is tried again whenever a signal interrupts it.
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw CPackError(what + ": msgfmt rejected " + poFile);
}

} // namespace pack
