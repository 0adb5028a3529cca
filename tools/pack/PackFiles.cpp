/*
 * Builds and tears down the packager's files. Path splitting and joining work purely on strings.
 * The stat-based checks either answer a bool or throw CPackError naming the path and its purpose.
 * ReadWholeFile reads a file into memory. CWorkFolder makes a scratch folder with mkdtemp in its
 * constructor and deletes it, with everything in it, in its destructor. The free helpers keep no
 * state between calls.
 */
#include "PackFiles.h"

#include "PackError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pack
{

namespace
{

// Callback for nftw in ~CWorkFolder. FTW_DEPTH delivers each folder as FTW_DP after its content,
// so rmdir finds it empty. Failures are ignored, and returning 0 keeps the walk going.
int RemoveEntry(const char* path, const struct stat*, int flag, struct FTW*)
{
    if (flag == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

std::string TempRoot()
{
    // Only an absolute TMPDIR is used; a relative or unset one falls back to /tmp.
    const char* tmp = getenv("TMPDIR");
    if (tmp && tmp[0] == '/')
        return tmp;
    return "/tmp";
}

} // namespace

std::string ReadWholeFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        throw CPackError("cannot read " + path + ": " + strerror(errno));
    std::string content;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        size_t got = fread(buffer.data(), 1, buffer.size(), file);
        content.append(buffer.data(), got);
        // A short read means end of file or an error; ferror below tells which.
        if (got < buffer.size())
            break;
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        throw CPackError("cannot read " + path);
    return content;
}

std::string BaseName(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For example "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string ResolvePath(const std::string& folder, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return folder + "/" + path;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RequireFile(const std::string& path, const std::string& what)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw CPackError(what + ": " + path + ": " + strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw CPackError(what + ": " + path + " is not a regular file");
}

void RequireFolder(const std::string& path, const std::string& what)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw CPackError(what + ": " + path + ": " + strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw CPackError(what + ": " + path + " is not a folder");
}

CWorkFolder::CWorkFolder()
{
    std::string pattern = TempRoot() + "/tessaly-pack-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp rewrites the X's in place, hence the writable NUL-terminated copy; the folder is
    // created with mode 0700.
    if (!mkdtemp(buffer.data()))
        throw CPackError("cannot create a work folder in " + TempRoot() + ": " + strerror(errno));
    m_path = buffer.data();
}

CWorkFolder::~CWorkFolder()
{
    // FTW_PHYS removes links themselves rather than what they point to; 16 caps the descriptors
    // nftw keeps open.
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace pack
