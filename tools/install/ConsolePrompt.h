#pragma once
// The questions and notices that reach the unattended installer from worker
// and transfer threads (loader notices, "download the loader anyway?",
// untrusted certificates, unknown SSH host keys) and the pages the wizard
// would open in a browser. Each is handed to the main thread through the
// event queue and answered there from the options or, when they say "ask",
// on the terminal; the calling thread waits. Once the installation is being
// cancelled every question is answered No at once.
#include "InstallOptions.h"
#include "engine/UserPrompt.h"
#include "platform/ShellOpener.h"
#include "transfer/TrustStore.h"

#include <atomic>
#include <functional>
#include <thread>

class CConsoleOutput;
class CEngineEventQueue;

class CConsolePrompt : public CUserPrompt, public CTrustPrompt, public CShellOpener
{
  public:
    CConsolePrompt(const CInstallOptions& options, CConsoleOutput& output, CEngineEventQueue& queue);

    bool AskYesNo(const wxString& caption, const wxString& text, EIcon icon) override;
    void Tell(const wxString& caption, const wxString& text, EIcon icon) override;
    bool AskTrustCertificate(const wxString& host, const wxString& reason) override;
    bool AskTrustHostKey(const wxString& host, const wxString& keyType, const wxString& fingerprint) override;
    // Nothing is opened: the address is printed for the user.
    bool Open(const wxString& target, EShellVerb verb) override;

    // From now on every question answers No without waiting.
    void Cancel() { m_cancelled = true; }

    // A question answered from an option or on the terminal (main thread).
    bool Decide(EAnswer answer, const wxString& question, const char* option);

  private:
    // Runs work on the main thread and waits for it; on the main thread
    // itself it runs at once. False when cancelled before it ran.
    bool OnMainThread(const std::function<bool()>& work);

    const CInstallOptions& m_options;
    CConsoleOutput& m_output;
    CEngineEventQueue& m_queue;
    std::thread::id m_mainThread;
    std::atomic<bool> m_cancelled{false};
};
