/*
 * Writes each fuzz input to a file in a scratch folder made once per process, in /dev/shm when
 * that is a directory and otherwise in /tmp. The input and output paths share that folder, and
 * each call overwrites the same input file.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string ScratchFolder()
{
    // The folder is cached after the first call; if mkdtemp fails the process aborts.
    static std::string folder;
    if (!folder.empty()) {
        return folder;
    }
    struct stat info;
    const char* base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tessaly-fuzz-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    if (made == nullptr) {
        abort();
    }
    folder = made;
    return folder;
}

} // namespace

std::string WriteFuzzInput(const uint8_t* data, size_t size)
{
    std::string path = ScratchFolder() + "/input";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return std::string();
    }
    size_t written = fwrite(data, 1, size, file);
    int rc = fclose(file);
    // A short write or a failed close gives an empty path, which the fuzzers treat as "skip this
    // input".
    if (written != size || rc != 0) {
        return std::string();
    }
    return path;
}

std::string FuzzOutputPath()
{
    return ScratchFolder() + "/output";
}
