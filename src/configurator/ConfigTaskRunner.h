#pragma once
// The configuration fetch and save tasks run to their end without a
// window: the runner is the installer's listener while a task runs and
// waits for the task's last report. tessaly-install configures with it;
// the configuration tool's dialog receives the same reports as events.
#include "engine/configuration/ConfigFileRecord.h"
#include "transfer/InstallerListener.h"

#include <functional>
#include <mutex>
#include <vector>
#include <wx/string.h>

class CInstaller;

struct CConfigTaskResult {
    bool ok = false;
    // The server refused the account's password (steps 242/243).
    bool loginRefused = false;
    // The failure's messages in the order reported (a save reports one per
    // file that failed).
    std::vector<wxString> messages;
    // The save's post-install script reply, when it gave one.
    wxString reply;
};

class CConfigTaskRunner : public CInstallerListener
{
  public:
    explicit CConfigTaskRunner(CInstaller& installer);
    ~CConfigTaskRunner() override;
    CConfigTaskRunner(const CConfigTaskRunner&) = delete;
    CConfigTaskRunner& operator=(const CConfigTaskRunner&) = delete;

    // Caller's thread; block until the task has ended. While waiting,
    // idle (when given) is called every few milliseconds, for a front end
    // that must answer the task's questions on this thread.
    using CIdle = std::function<void()>;
    CConfigTaskResult Fetch(const CIdle& idle = CIdle());
    CConfigTaskResult Save(const std::vector<CConfigFileRecord>& files, const CIdle& idle = CIdle());

    // Worker thread.
    void OnStepStart(int step) override {}
    void OnProgress(int, int, int, int, int, int, const wxString&, int, int) override {}
    void OnActivity(bool finished) override {}
    void OnStepComplete(int step, const wxString& result) override;
    void OnError(int step, const wxString& message, bool offerReport, bool waitForAnswer, int code) override;

  private:
    CConfigTaskResult Run(bool save, const std::vector<CConfigFileRecord>& files, const CIdle& idle);

    CInstaller& m_installer;
    std::mutex m_lock;
    // Guarded by m_lock.
    CConfigTaskResult m_result;
    int m_doneStep = 0;
};
