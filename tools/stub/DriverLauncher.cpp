/*
 * Decides where the driver comes from, writes a private copy of it and spawns that copy.
 * FindDriver must run first: it sets m_driverPath and, for a carried driver, keeps the running
 * program open in m_self together with the section found in it. Start then either extracts that
 * section through ExtractCarried, hashing while it copies, or copies the whole outside file, and
 * then launches the copy with posix_spawn. Reading through the open descriptor still reaches the
 * carried bytes if the executable is renamed in between.
 */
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

// Passed to posix_spawn so the driver inherits this process's environment.
extern char** environ;

// Sent as the third and fourth arguments of the driver's command line.
const char* const kStubVersionMajor = "4";
const char* const kStubVersionMinor = "1";

namespace
{

const char kDriverName[] = "tessaly-driver";

// "a/b/c" gives "a/b", "/x" gives "/" and "x" gives ".", so the result can always be joined with
// "/" and a name.
std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A write of zero bytes ends with false instead of looping forever; EINTR is retried.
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

// Copies from in, starting at offset, length bytes (all to the end when
// length is negative) into the new file to, which only this user may use and
// which must not exist yet: a file or link put there by someone else is
// refused, never followed. The bytes read go through digest when given.
bool CopyInto(int in, const std::string& from, int64_t offset, int64_t length, const std::string& to,
              driverframe::CSha256* digest, std::string& error)
{
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out < 0) {
        error = "cannot create " + to + ": " + strerror(errno);
        return false;
    }
    // The copy moves through a 64 KiB buffer.
    std::vector<char> buffer(1 << 16);
    // The mode given to open is reduced by the umask; fchmod sets exactly 0700 so the copy can be
    // run.
    bool ok = fchmod(out, 0700) == 0;
    if (!ok)
        error = "cannot write " + to + ": " + strerror(errno);
    while (ok && length != 0) {
        size_t want = buffer.size();
        // Reads at most what remains, e.g. a length of 100000 reads 65536 and then 34464.
        if (length > 0 && static_cast<uint64_t>(length) < want)
            want = static_cast<size_t>(length);
        ssize_t got = pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // With a fixed length, end of file before the last byte is an error; with a negative
        // length it is the normal end, handled below.
        if (got < 0 || (got == 0 && length > 0)) {
            error = "cannot read the driver from " + from + ": " +
                    (got < 0 ? strerror(errno) : "the file ends early");
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (digest)
            digest->Add(buffer.data(), static_cast<size_t>(got));
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
            error = "cannot write " + to + ": " + strerror(errno);
            ok = false;
            break;
        }
        offset += got;
        // A negative length stays negative, so only end of file stops that copy.
        if (length > 0)
            length -= got;
    }
    // A failed close can mean lost data on some file systems.
    if (close(out) != 0 && ok) {
        error = "cannot write " + to + ": " + strerror(errno);
        ok = false;
    }
    // A partial copy is deleted, so no half-written driver is left in the folder.
    if (!ok)
        unlink(to.c_str());
    return ok;
}

} // namespace

// readlink adds no terminating NUL; a result that fills the whole space may be cut short, so it
// gives the empty string.
std::string OwnExecutablePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size() - 1)
        return std::string();
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// A set but empty value is treated like an unset one.
std::string DriverFromEnvironment()
{
    const char* fromEnvironment = getenv("TESSALY_DRIVER");
    return fromEnvironment ? fromEnvironment : "";
}

CDriverLauncher::~CDriverLauncher()
{
    // Closes the executable when FindDriver opened it but Start never ran.
    if (m_self >= 0)
        close(m_self);
}

bool CDriverLauncher::FindDriver(const std::string& stubPath, std::string& error)
{
    // A driver named in the environment wins, and the carried section is then never looked for.
    m_driverPath = DriverFromEnvironment();
    if (m_driverPath.empty()) {
        // The running program's own file, even when its name has changed
        // since it started.
        m_self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        // If the open fails, m_section stays NONE and the search falls through to the file beside
        // the stub.
        if (m_self >= 0)
            m_section = driverframe::FindDriverSection(m_self);
        if (m_section.state == driverframe::ESectionState::DAMAGED) {
            error = "this installer appears to be corrupt: " + m_section.problem +
                    ". Please obtain a new copy of it.";
            return false;
        }
        if (m_section.state == driverframe::ESectionState::FOUND) {
            // For a carried driver the path is the installer itself; it is used only in messages.
            m_driverPath = stubPath;
            return true;
        }
        m_driverPath = FolderOf(stubPath) + "/" + kDriverName;
    }

    struct stat info;
    // stat follows links, so a link to a regular file is accepted.
    int rc = stat(m_driverPath.c_str(), &info);
    if (rc != 0) {
        error = "the driver " + m_driverPath + " was not found: " + strerror(errno);
        // The hint is added only when no driver was named in the environment.
        if (DriverFromEnvironment().empty())
            error += " (this installer carries none; set TESSALY_DRIVER to its path)";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the driver " + m_driverPath + " is not a regular file";
        return false;
    }
    return true;
}

// Copies exactly the frame's length from its start while hashing, and deletes the copy when the
// digest differs from the one in the frame.
bool CDriverLauncher::ExtractCarried(const std::string& to, std::string& error)
{
    driverframe::CSha256 digest;
    if (!CopyInto(m_self, m_driverPath, m_section.start, m_section.length, to, &digest, error))
        return false;
    unsigned char found[driverframe::kDigestSize];
    digest.Finish(found);
    if (memcmp(found, m_section.digest, sizeof found) != 0) {
        unlink(to.c_str());
        error = "this installer appears to be corrupt: the driver it carries fails its checksum. Please "
                "obtain a new copy of it.";
        return false;
    }
    return true;
}

bool CDriverLauncher::Start(const std::string& folder, const std::string& stubPath, std::string& error)
{
    m_copyPath = folder + "/" + kDriverName;
    if (IsCarried()) {
        bool extracted = ExtractCarried(m_copyPath, error);
        // The executable is no longer needed once extraction ends, whether it succeeded or not.
        close(m_self);
        m_self = -1;
        if (!extracted)
            return false;
    } else {
        int in = open(m_driverPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            error = "cannot read the driver " + m_driverPath + ": " + strerror(errno);
            return false;
        }
        // Offset 0 with length -1 copies the whole outside file.
        bool copied = CopyInto(in, m_driverPath, 0, -1, m_copyPath, nullptr, error);
        close(in);
        if (!copied)
            return false;
    }
    // The strings stay alive in arguments while argv points into them; the list ends with a null
    // pointer, as posix_spawn requires.
    std::vector<std::string> arguments = {m_copyPath, stubPath, kStubVersionMajor, kStubVersionMinor};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, m_copyPath.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawn returns the error number instead of setting errno.
        error = "cannot start the driver " + m_copyPath + ": " + strerror(rc);
        return false;
    }
    // m_pid is set only after a successful spawn and stays -1 otherwise.
    m_pid = pid;
    return true;
}
