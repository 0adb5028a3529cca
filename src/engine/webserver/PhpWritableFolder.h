#pragma once
// A folder on the server opened to everyone ("777") for as long as one
// request lets PHP, which may run as another user than the FTP account,
// write into it; closed again ("755") when the scope ends, whatever way it
// ends. Nothing happens when the installation is local or the server takes
// no permission changes. Worker thread.
#include <wx/string.h>

class CInstaller;

class CPhpWritableFolder
{
  public:
    // path: below the account folder.
    CPhpWritableFolder(CInstaller& installer, const wxString& path);
    ~CPhpWritableFolder();
    CPhpWritableFolder(const CPhpWritableFolder&) = delete;
    CPhpWritableFolder& operator=(const CPhpWritableFolder&) = delete;

  private:
    CInstaller& m_installer;
    wxString m_path;
    bool m_opened = false;
};
