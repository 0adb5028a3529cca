#pragma once
// Finds the driver, copies it into the run's private folder and starts it
// there with the command line the driver expects from its stub.
#include <string>
#include <sys/types.h>

// The stub's version, handed to the driver as two arguments.
extern const char* const kStubVersionMajor;
extern const char* const kStubVersionMinor;

// Absolute path of the running program (the installation executable).
std::string OwnExecutablePath();

class CDriverLauncher
{
  public:
    // $TESSALY_DRIVER when set and not empty, else "tessaly-driver" in the
    // folder of stubPath. False with a message when it is no regular file.
    bool FindDriver(const std::string& stubPath, std::string& error);
    const std::string& GetDriverPath() const { return m_driverPath; }

    // Copies the driver into folder (mode 0700) and starts the copy with
    // argv = {copy, stubPath, major, minor}. The environment is inherited.
    bool Start(const std::string& folder, const std::string& stubPath, std::string& error);
    pid_t GetPid() const { return m_pid; }

  private:
    std::string m_driverPath;
    std::string m_copyPath;
    pid_t m_pid = -1;
};
