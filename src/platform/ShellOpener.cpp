#include "platform/ShellOpener.h"

#include "platform/Encoding.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

class CXdgOpener : public CShellOpener
{
  public:
    bool Open(const wxString& target, EShellVerb) override
    {
        std::string narrow = ToAnsi(target);
        if (narrow.empty())
            return false;
        // xdg-open takes the target as one argument; nothing goes through a
        // shell, so a name with quotes or semicolons stays a name.
        std::string program = "xdg-open";
        char* argv[] = {program.data(), narrow.data(), nullptr};
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
        if (rc != 0)
            return false;
        // xdg-open hands over to the desktop and returns; reap it so it
        // leaves no zombie behind.
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

CXdgOpener g_defaultOpener;
CShellOpener* g_opener = nullptr;

} // namespace

CShellOpener& GetShellOpener()
{
    return g_opener ? *g_opener : g_defaultOpener;
}

void SetShellOpener(CShellOpener* opener)
{
    g_opener = opener;
}
