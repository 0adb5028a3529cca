#pragma once
// A temporary folder laid out as the stub leaves it for a run of the driver:
// the driver in root/program/, the installation executable at root/setup.bin
// and the installer's logs going to root itself, the program folder's parent.
#include "support/TestPackage.h"

#include <string>
#include <vector>

namespace tessaly_test
{

class DriverRunFolder : public TempFolder
{
  public:
    // Makes root/program/.
    DriverRunFolder();

    std::string ProgramFolder() const { return Path() + "/program/"; }
    // root/program/tessaly-driver: the program path the stub would pass.
    std::string ProgramPath() const { return ProgramFolder() + "tessaly-driver"; }
    std::string PackagePath() const { return File("setup.bin"); }
    // The names in root beginning with prefix (the logs), sorted.
    std::vector<std::string> NamesStartingWith(const std::string& prefix) const;
};

} // namespace tessaly_test
