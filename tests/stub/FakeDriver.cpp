// Stand-in for tessaly-driver in the stub tests. It writes what it saw to the
// file named by FAKE_DRIVER_RECORD, one "key value" line each, then acts as
// FAKE_DRIVER_MODE says:
//   release          write files beside itself and a log in the parent
//                    folder, release the semaphore, exit FAKE_DRIVER_STATUS
//   release-mismatch release, then exit with the mismatch status
//   exit             exit FAKE_DRIVER_STATUS without releasing
//   hang             sleep 30 s without releasing
//   wait-term        wait for SIGTERM, then exit 42
#include "platform/NamedSemaphore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char kSemaphore[] = "package_tessaly_semaphore";

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

void WriteFile(const std::string& path, const std::string& text)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return;
    fputs(text.c_str(), file);
    fclose(file);
}

void Record(int argc, char** argv)
{
    const char* recordPath = getenv("FAKE_DRIVER_RECORD");
    if (!recordPath)
        return;
    std::string text = "pid " + std::to_string(getpid()) + "\n";
    text += "argc " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i)
        text += "argv" + std::to_string(i) + " " + argv[i] + "\n";
    struct stat info;
    if (stat(FolderOf(argv[0]).c_str(), &info) == 0) {
        char mode[16];
        snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
        text += std::string("foldermode ") + mode + "\n";
    }
    if (stat(argv[0], &info) == 0) {
        char mode[16];
        snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
        text += std::string("filemode ") + mode + "\n";
    }
    sem_t* sem = sem_open(SemaphorePosixName(kSemaphore).c_str(), 0);
    text += std::string("semaphore ") + (sem == SEM_FAILED ? "absent" : "present") + "\n";
    if (sem != SEM_FAILED)
        sem_close(sem);
    // Written whole and renamed so a polling test never reads half a record.
    std::string partial = std::string(recordPath) + ".part";
    WriteFile(partial, text);
    rename(partial.c_str(), recordPath);
}

void WriteUnpackedFiles(const std::string& folder)
{
    WriteFile(folder + "/quarvel_installer_packager_unpack_tmp", "descriptor");
    mkdir((folder + "/locale-files").c_str(), 0755);
    mkdir((folder + "/locale-files/de").c_str(), 0755);
    WriteFile(folder + "/locale-files/de/README.txt", "Hallo");
    mkdir((folder + "/Plugins").c_str(), 0755);
    WriteFile(folder + "/Plugins/readme.txt", "plug-in");
    WriteFile(FolderOf(folder) + "/QuarvelInstallerLog_1.txt", "log\n");
}

void OnTerm(int)
{
    _exit(42);
}

int StatusFromEnvironment()
{
    const char* text = getenv("FAKE_DRIVER_STATUS");
    return text ? atoi(text) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGTERM, OnTerm);
    Record(argc, argv);
    const char* modeText = getenv("FAKE_DRIVER_MODE");
    std::string mode = modeText ? modeText : "release";

    if (mode == "release") {
        WriteUnpackedFiles(FolderOf(argv[0]));
        ReleaseNamedSemaphore(kSemaphore);
        // The stub must wait for the end, not only for the release.
        usleep(300 * 1000);
        return StatusFromEnvironment();
    }
    if (mode == "release-mismatch") {
        ReleaseNamedSemaphore(kSemaphore);
        usleep(100 * 1000);
        exit(588);
    }
    if (mode == "exit")
        return StatusFromEnvironment();
    if (mode == "hang") {
        sleep(30);
        return 0;
    }
    if (mode == "wait-term") {
        for (;;)
            pause();
    }
    return 99;
}
