#pragma once
// The permissions the package's descriptor asks for (its list of path and
// mode pairs), which take precedence over the modes the archive entries
// carry: the packager names them because the application needs them (a
// writable data folder, a protected configuration file).
#include <map>
#include <string>

class CPackageDescriptor;

class CPackagePermissions
{
  public:
    explicit CPackagePermissions(const CPackageDescriptor& descriptor);

    // The mode text ("777") for a path below the package folder ("data/",
    // "config.php"); empty when the list does not name it. Folders match with
    // or without their trailing "/".
    std::string Find(const std::string& relative) const;
    bool Empty() const { return m_modes.empty(); }

  private:
    std::map<std::string, std::string> m_modes;
};

// An octal permission of up to four digits ("644", "1777") as a mode; -1
// for anything else, which is never sent to a server or applied.
int ParsePermissionText(const std::string& text);
