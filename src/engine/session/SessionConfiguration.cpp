// The configuration tool's tasks through the session, so that their
// questions (an unknown host key, a certificate, a plain FTP login) reach
// the person like every other question. The task's reports are gathered
// into one result; a watcher thread waits for the worker's end and posts
// behind its last report, and the front end gets the result then.
#include "core/Installer.h"
#include "engine/configuration/ConfigFileRecord.h"
#include "engine/session/SessionImpl.h"

void CInstallSession::FetchConfiguration()
{
    m_impl->StartConfiguration(false, {});
}

void CInstallSession::SaveConfiguration(const std::vector<CConfigFileRecord>& files)
{
    m_impl->StartConfiguration(true, files);
}

void CInstallSession::CImpl::StartConfiguration(bool save, const std::vector<CConfigFileRecord>& files)
{
    JoinConfigurationWatch();
    m_config = CConfigTaskResult();
    m_config.save = save;
    m_configDoneStep = 0;
    m_configRunning = true;
    m_installer.Log(save ? "Saving the configuration files.\n" : "Fetching the configuration files.\n");
    m_installer.AttachListener(&m_configReports);
    if (save)
        m_starter.StartSaveConfiguration(files);
    else
        m_starter.StartFetchConfiguration();
    m_configWatch = std::thread([this] {
        m_installer.Workers().WaitForWorkers();
        m_queue.Post([this] { ConfigurationEnded(); });
    });
}

void CInstallSession::CImpl::DispatchConfiguration(CEngineEvent& event)
{
    if (!m_configRunning)
        return;
    if (event.kind == CEngineEvent::STEP_COMPLETE &&
        (event.step == STEP_CONFIG_FETCHED || event.step == STEP_CONFIG_SAVED)) {
        m_configDoneStep = event.step;
        if (event.step == STEP_CONFIG_SAVED)
            m_config.reply = event.text;
    } else if (event.kind == CEngineEvent::ERROR) {
        if (event.step == STEP_CONFIG_FETCH_LOGIN || event.step == STEP_CONFIG_SAVE_LOGIN)
            m_config.loginRefused = true;
        else
            m_config.messages.push_back(event.text);
    }
}

void CInstallSession::CImpl::ConfigurationEnded()
{
    JoinConfigurationWatch();
    if (!m_configRunning)
        return;
    m_configRunning = false;
    m_installer.AttachListener(nullptr);
    m_config.ok = m_configDoneStep == (m_config.save ? STEP_CONFIG_SAVED : STEP_CONFIG_FETCHED) &&
                  !m_config.loginRefused && m_config.messages.empty();
    m_frontEnd.OnConfigurationDone(m_config);
}

void CInstallSession::CImpl::JoinConfigurationWatch()
{
    if (m_configWatch.joinable() && m_configWatch.get_id() != std::this_thread::get_id())
        m_configWatch.join();
}
