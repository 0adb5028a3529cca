#pragma once
// Finds the driver, copies it into the run's private folder and starts it
// there with the command line the driver expects from its stub.
#include "DriverFrame.h"

#include <string>
#include <sys/types.h>

// The stub's version, handed to the driver as two arguments.
extern const char* const kStubVersionMajor;
extern const char* const kStubVersionMinor;

// Absolute path of the running program (the installation executable).
std::string OwnExecutablePath();

// The driver named by $TESSALY_DRIVER (development and tests), when set and
// not empty; else nothing.
std::string DriverFromEnvironment();

class CDriverLauncher
{
  public:
    CDriverLauncher() = default;
    ~CDriverLauncher();
    CDriverLauncher(const CDriverLauncher&) = delete;
    CDriverLauncher& operator=(const CDriverLauncher&) = delete;

    // In this order: $TESSALY_DRIVER; the driver this installation
    // executable carries (read through /proc/self/exe); "tessaly-driver" in
    // the folder of stubPath. False with a message when the carried driver
    // is damaged or the file found is no regular file.
    bool FindDriver(const std::string& stubPath, std::string& error);
    // For messages: the file the driver comes from.
    const std::string& GetDriverPath() const { return m_driverPath; }
    bool IsCarried() const { return m_section.state == driverframe::ESectionState::FOUND; }

    // Writes the driver into folder (mode 0700, a file that must not exist
    // yet), checks a carried one against its digest, and starts the copy
    // with argv = {copy, stubPath, major, minor}. The environment is
    // inherited.
    bool Start(const std::string& folder, const std::string& stubPath, std::string& error);
    pid_t GetPid() const { return m_pid; }

  private:
    bool ExtractCarried(const std::string& to, std::string& error);

    std::string m_driverPath;
    std::string m_copyPath;
    int m_self = -1; // this executable, while the carried driver is to be read
    driverframe::CDriverSection m_section;
    pid_t m_pid = -1;
};
