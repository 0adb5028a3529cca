/*
 * Runs one configuration fetch or save on the installer and blocks until it ends, returning a
 * summary of what the worker reported. Run resets the shared result, attaches the runner as the
 * installer's listener, starts the task and waits for the workers, calling idle every 20 ms if it
 * was given. OnStepComplete and OnError run on the worker thread and fill m_result and m_doneStep
 * under m_lock. Run reads them under the same lock after detaching.
 */
#include "configurator/ConfigTaskRunner.h"

#include "core/Installer.h"

CConfigTaskRunner::CConfigTaskRunner(CInstaller& installer) : m_installer(installer) {}

CConfigTaskRunner::~CConfigTaskRunner()
{
    // The runner detaches only if it is still the listener, so it never clears a listener attached
    // after it.
    if (m_installer.GetListener() == this)
        m_installer.AttachListener(nullptr);
}

CConfigTaskResult CConfigTaskRunner::Fetch(const CIdle& idle)
{
    return Run(false, {}, idle);
}

CConfigTaskResult CConfigTaskRunner::Save(const std::vector<CConfigFileRecord>& files, const CIdle& idle)
{
    return Run(true, files, idle);
}

CConfigTaskResult CConfigTaskRunner::Run(bool save, const std::vector<CConfigFileRecord>& files,
                                         const CIdle& idle)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Both are reset so that a second run on the same runner does not inherit the last run's
        // messages or finished step.
        m_result = CConfigTaskResult();
        m_doneStep = 0;
    }
    m_installer.AttachListener(this);
    if (save)
        m_installer.StartSaveConfiguration(files);
    else
        m_installer.StartFetchConfiguration();
    // The worker's reports all arrive before it counts as ended.
    if (idle) {
        // The timed wait returns false while workers still run, and each false return calls idle
        // once.
        while (!m_installer.WaitForWorkers(std::chrono::milliseconds(20)))
            idle();
    } else {
        m_installer.WaitForWorkers();
    }
    m_installer.AttachListener(nullptr);
    std::lock_guard<std::mutex> lock(m_lock);
    CConfigTaskResult result = m_result;
    // Success needs all three conditions. For example, a save where one file failed still reaches
    // STEP_CONFIG_SAVED but carries one message, so ok is false.
    result.ok = m_doneStep == (save ? STEP_CONFIG_SAVED : STEP_CONFIG_FETCHED) && !result.loginRefused &&
                result.messages.empty();
    return result;
}

void CConfigTaskRunner::OnStepComplete(int step, const wxString& result)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Other steps are ignored, so m_doneStep holds only 0 or one of the two final steps.
    if (step != STEP_CONFIG_FETCHED && step != STEP_CONFIG_SAVED)
        return;
    m_doneStep = step;
    if (step == STEP_CONFIG_SAVED)
        m_result.reply = result;
}

void CConfigTaskRunner::OnError(int step, const wxString& message, bool, bool, int)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A refused login only sets the flag and adds no message, so the caller can tell it apart and
    // ask for the password again.
    if (step == STEP_CONFIG_FETCH_LOGIN || step == STEP_CONFIG_SAVE_LOGIN) {
        m_result.loginRefused = true;
        return;
    }
    m_result.messages.push_back(message);
}
