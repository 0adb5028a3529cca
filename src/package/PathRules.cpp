/*
 * Turns program paths and names taken from the package into paths on disk. Single components and
 * "/"-separated relative paths are checked, folders are created one level at a time, and whole
 * files are written without following a final symbolic link.
 */
#include "package/PathRules.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Prefixing "./" ensures a "/" is always found. "setup" becomes "./setup" and gives ".",
// "bin/setup" gives "./bin", and "/setup" gives "".
std::string ProgramFolderOf(const std::string& programPath)
{
    if (programPath.empty()) {
        return ".";
    }
    std::string path = programPath;
    if (path[0] != '/') {
        path = "./" + path;
    }
    size_t slash = path.rfind('/');
    return path.substr(0, slash);
}

bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // A NUL inside the string would cut the name short once it is passed to the C file calls, so
    // it is rejected.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool IsSafeRelativePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return false;
    }
    std::string body = path;
    // Only one trailing "/" is removed. "a/b//" keeps an empty last component and fails.
    if (body.back() == '/') {
        body.pop_back();
    }
    size_t start = 0;
    for (;;) {
        size_t slash = body.find('/', start);
        // An empty component from "a//b", a "." or a ".." fails the whole path.
        std::string component =
            body.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!IsPlainName(component)) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool MakeFolder(const std::string& path)
{
    int rc = mkdir(path.c_str(), 0755);
    if (rc == 0) {
        return true;
    }
    // On EEXIST, stat confirms the existing path is a folder. An existing regular file with that
    // name answers false.
    if (errno != EEXIST) {
        return false;
    }
    struct stat info;
    rc = stat(path.c_str(), &info);
    return rc == 0 && S_ISDIR(info.st_mode);
}

// With base "/opt" and "a/b/c", /opt/a and /opt/a/b are made, and /opt/a/b/c only when makeLast is
// set. For "a/b/", start reaches the end, so no empty last component is made.
bool MakeFolders(const std::string& base, const std::string& relativePath, bool makeLast)
{
    std::string path = base;
    size_t start = 0;
    for (;;) {
        size_t slash = relativePath.find('/', start);
        if (slash == std::string::npos) {
            if (makeLast && start < relativePath.size()) {
                return MakeFolder(path + "/" + relativePath.substr(start));
            }
            return true;
        }
        path += "/" + relativePath.substr(start, slash - start);
        if (!MakeFolder(path)) {
            return false;
        }
        start = slash + 1;
    }
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte write counts as failure so the loop cannot spin. The descriptor is closed
        // before returning.
        if (written <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    int rc = close(fd);
    return rc == 0;
}
