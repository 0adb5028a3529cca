/*
 * Opens a server folder with mode 777 for the object's lifetime, each change over a fresh session.
 * The destructor sets 755 only when the opening succeeded.
 */
#include "engine/webserver/PhpWritableFolder.h"

#include "core/Installer.h"
#include "transfer/CurlManager.h"

namespace
{

bool Applies(const CInstaller& installer)
{
    return installer.IsRemote() && installer.GetServerCapabilities().permissionsCanBeSet;
}

} // namespace

CPhpWritableFolder::CPhpWritableFolder(CInstaller& installer, const wxString& path)
    : m_installer(installer), m_path(path)
{
    if (!Applies(installer))
        return;
    CCurlManager session;
    // m_opened stays false when the change fails, so the destructor leaves that folder alone.
    m_opened = session.ChangePermissions(CCurlManager::GetFolderUrl(true), path, "777") == 0;
    if (!m_opened)
        installer.Log("Unable to set write permission on " + path + "\n");
}

CPhpWritableFolder::~CPhpWritableFolder()
{
    if (!m_opened)
        return;
    CCurlManager session;
    if (session.ChangePermissions(CCurlManager::GetFolderUrl(true), m_path, "755") != 0)
        m_installer.Log("Unable to reset the permissions of " + m_path + "\n");
}
