/*
 * Builds targets from a source plus the process's account record, and compares two targets by
 * remote account or by local folder.
 */
#include "state/Target.h"

#include "state/AccountRecord.h"

CTarget::CTarget() = default;

// The work folder path is asked for with escape false, and the address methods escape it
// themselves when composing URLs.
CTarget::CTarget(const CTargetSource& source)
    : m_remote(source.IsRemote()), m_webServer(source.UsesWebServer()),
      m_packageFolderName(source.GetPackageFolderName()), m_webAddress(source.GetWebAddress()),
      m_webUserName(source.GetWebUserName()), m_webPassword(source.GetWebPassword()),
      m_localFolder(source.GetLocalFolder()), m_workFolderPath(source.GetWorkFolderPath(false)),
      m_helperScriptName(source.GetHelperScriptName()), m_configTestFileName(source.GetConfigTestFileName())
{
    // The five connection fields come from the process-wide account record, not the source, so a
    // target holds the account in use when it was built.
    const CAccountRecord& account = GetAccountRecord();
    m_host = account.host;
    m_userName = account.userName;
    m_password = account.password;
    m_remoteFolder = account.remoteFolder;
    m_port = account.port;
}

CTarget::~CTarget() = default;

bool CTarget::SameRemoteAccount(const CTarget& other) const
{
    return m_host == other.m_host && m_userName == other.m_userName && m_password == other.m_password &&
           m_remoteFolder == other.m_remoteFolder && m_port == other.m_port;
}

bool CTarget::SameLocalFolder(const CTarget& other) const
{
    return m_localFolder == other.m_localFolder;
}
