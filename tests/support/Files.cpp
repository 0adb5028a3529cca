/*
 * Wraps POSIX file calls into whole-file reads and writes, existence and permission queries,
 * recursive listing and removal of folder trees, and creation of temporary folders. The anonymous
 * helpers build mkdtemp patterns and read directory names without "." and "..". ListTree and
 * RemoveTree both walk a tree through them using lstat, so links are never followed.
 */
#include "support/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaly_test
{

namespace
{

std::string TempPattern(const std::string& prefix)
{
    const char* base = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; the six X characters are what mkdtemp replaces.
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

// relative is empty or ends in "/", so keys nest: a file root/a/b.txt yields "a/" with 0 and then
// "a/b.txt" with its size.
void ListInto(const std::string& root, const std::string& relative, std::map<std::string, long long>& out)
{
    for (const std::string& name : NamesIn(root + "/" + relative)) {
        const std::string path = relative + name;
        struct stat info;
        // Entries that vanish or cannot be examined between listing and lstat are skipped.
        if (lstat((root + "/" + path).c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            out[path + "/"] = 0;
            ListInto(root, path + "/", out);
        } else {
            out[path] = info.st_size;
        }
    }
}

} // namespace

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char buffer[65536];
    for (;;) {
        // Reads 64 KiB at a time until fread returns 0, which happens at end of file or on an
        // error.
        size_t got = fread(buffer, 1, sizeof(buffer), file);
        if (got == 0) {
            break;
        }
        bytes.append(buffer, got);
    }
    fclose(file);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    size_t written = fwrite(bytes.data(), 1, bytes.size(), file);
    // fclose is checked too, because buffered data may fail only when it is flushed there.
    int rc = fclose(file);
    return written == bytes.size() && rc == 0;
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

int ModeOf(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    // The mask 07777 keeps the setuid, setgid and sticky bits as well as the rwx bits; stat
    // follows links, unlike FileExists.
    return info.st_mode & 07777;
}

std::map<std::string, long long> ListTree(const std::string& root)
{
    std::map<std::string, long long> tree;
    ListInto(root, "", tree);
    return tree;
}

void RemoveTree(const std::string& path)
{
    // The empty path and "/" are refused outright.
    if (path.empty() || path == "/") {
        return;
    }
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return;
    }
    // Children are removed first so that rmdir finds the folder empty. A link to a folder is not
    // S_ISDIR under lstat, so the link itself is unlinked.
    if (S_ISDIR(info.st_mode)) {
        for (const std::string& name : NamesIn(path)) {
            RemoveTree(path + "/" + name);
        }
        rmdir(path.c_str());
        return;
    }
    unlink(path.c_str());
}

std::string MakeTempFolder()
{
    std::string pattern = TempPattern("tessaly-transfer");
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) {
        return std::string();
    }
    // mkdtemp creates the folder with mode 0700; widening it to 0755 lets the servers' own users
    // read it.
    chmod(made, 0755);
    return made;
}

TempFolder::TempFolder()
{
    std::string pattern = TempPattern("tessaly-test");
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) {
        // Unlike MakeTempFolder, a failure here throws, so a constructed TempFolder always has a
        // path.
        throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
    }
    m_path = made;
}

TempFolder::~TempFolder()
{
    RemoveTree(m_path);
}

std::string TempFolder::File(const std::string& name) const
{
    return m_path + "/" + name;
}

} // namespace tessaly_test
