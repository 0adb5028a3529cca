#include "engine/workers/TaskStarter.h"

#include "core/Installer.h"

void CInstallerTaskStarter::AttachListener(CInstallerListener* listener)
{
    m_installer.AttachListener(listener);
}

bool CInstallerTaskStarter::StartUploadPackage()
{
    return m_installer.StartUploadPackage();
}

bool CInstallerTaskStarter::StartWritePackage()
{
    return m_installer.StartWritePackage();
}

bool CInstallerTaskStarter::StartAccountTest(CHTTPDetectionCallback* callback)
{
    return m_installer.StartAccountTest(callback);
}

bool CInstallerTaskStarter::StartDeleteCreatedFiles(CInstallerSimpleCallback* callback)
{
    return m_installer.StartDeleteCreatedFiles(callback);
}

bool CInstallerTaskStarter::StartLoaderInstall()
{
    return m_installer.StartLoaderInstall();
}

bool CInstallerTaskStarter::StartTidy()
{
    return m_installer.StartTidy();
}

bool CInstallerTaskStarter::StartWebServerTest(CHTTPDetectionCallback* callback)
{
    return m_installer.StartWebServerTest(callback);
}

bool CInstallerTaskStarter::StartPostInstallScript()
{
    return m_installer.StartPostInstallScript();
}

bool CInstallerTaskStarter::ResumeWorker()
{
    return m_installer.ResumeWorker();
}

bool CInstallerTaskStarter::StopWorker()
{
    return m_installer.StopWorker();
}

void CInstallerTaskStarter::AnswerWorkers(int value)
{
    m_installer.AnswerWorkers(value);
}

void CInstallerTaskStarter::ReportTransferSpeed(int kbPerSecond)
{
    m_installer.ReportTransferSpeed(kbPerSecond);
}
