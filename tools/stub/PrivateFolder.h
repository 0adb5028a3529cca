#pragma once
// A fresh folder only this user can enter, below the system temporary folder.
// The driver unpacks the package's descriptor, translations and plug-ins
// beside itself, so every run gets a folder of its own.
#include <string>

class CPrivateFolder
{
  public:
    CPrivateFolder() = default;
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    // Creates "<$TMPDIR or /tmp>/tessaly-XXXXXX" with mode 0700. On failure
    // the answer is false and error says why.
    bool Create(std::string& error);
    const std::string& GetPath() const { return m_path; }

    // Removes the folder and everything below it without following links.
    bool Remove();

  private:
    std::string m_path;
};

// The folder the system wants temporary files in: $TMPDIR when it is set to
// an absolute path, else /tmp.
std::string SystemTempFolder();
