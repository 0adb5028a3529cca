#include "DriverLauncher.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

const char* const kStubVersionMajor = "4";
const char* const kStubVersionMinor = "1";

namespace
{

const char kDriverName[] = "tessaly-driver";

std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool CopyFile(const std::string& from, const std::string& to, std::string& error)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read the driver " + from + ": " + strerror(errno);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (out < 0) {
        error = "cannot create " + to + ": " + strerror(errno);
        close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read the driver " + from + ": " + strerror(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
            error = "cannot write " + to + ": " + strerror(errno);
            ok = false;
            break;
        }
    }
    close(in);
    // A failed close can mean lost data on some file systems.
    if (close(out) != 0 && ok) {
        error = "cannot write " + to + ": " + strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace

std::string OwnExecutablePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size() - 1)
        return std::string();
    return std::string(buffer.data(), static_cast<size_t>(length));
}

bool CDriverLauncher::FindDriver(const std::string& stubPath, std::string& error)
{
    const char* fromEnvironment = getenv("TESSALY_DRIVER");
    if (fromEnvironment && fromEnvironment[0])
        m_driverPath = fromEnvironment;
    else
        m_driverPath = FolderOf(stubPath) + "/" + kDriverName;

    struct stat info;
    int rc = stat(m_driverPath.c_str(), &info);
    if (rc != 0) {
        error = "the driver " + m_driverPath + " was not found: " + strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the driver " + m_driverPath + " is not a regular file";
        return false;
    }
    return true;
}

bool CDriverLauncher::Start(const std::string& folder, const std::string& stubPath, std::string& error)
{
    m_copyPath = folder + "/" + kDriverName;
    if (!CopyFile(m_driverPath, m_copyPath, error))
        return false;

    std::vector<std::string> arguments = {m_copyPath, stubPath, kStubVersionMajor, kStubVersionMinor};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, m_copyPath.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = "cannot start the driver " + m_copyPath + ": " + strerror(rc);
        return false;
    }
    m_pid = pid;
    return true;
}
