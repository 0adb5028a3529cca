#pragma once
// What the actions chain (CInstallActions) needs from the window or terminal
// that runs it: its questions and notices, and the end of the chain. Every
// call is made on the front end's thread, from inside one of the chain's
// handlers; a question blocks that thread until it is answered.
#include <functional>
#include <wx/string.h>

class CActionsFrontEnd
{
  public:
    virtual ~CActionsFrontEnd() = default;

    // A Yes/No question with the warning icon, captioned with the product
    // name; the text already ends with "Retry?". True for Yes.
    virtual bool AskRetry(const wxString& text) = 0;
    // The error dialog of a loader failure, which may offer to send the log.
    // True when the user left it with Cancel (with waitForAnswer: declined
    // to try again).
    virtual bool ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer, int code) = 0;
    // Any other worker error: the message with the warning icon.
    virtual void ShowWarning(const wxString& message) = 0;
    // The post-install script's reply, when it has one.
    virtual void ShowScriptReply(const wxString& reply) = 0;
    // The Loader Wizard page of the installation (the system shell).
    virtual void OpenLoaderWizard(const wxString& url) = 0;
    // The wizard's buttons.
    enum EButton { BUTTON_CANCEL, BUTTON_BACK, BUTTON_NEXT };
    virtual void EnableButton(EButton button, bool enable) {}
    // The tidy starts: the page empties its progress display.
    virtual void OnTidyStarted() {}
    // The package failed its checks, so nothing of it was installed. True
    // when the front end takes over: it removes what the installation
    // created and ends it. Otherwise the chain shows the message and tidies.
    virtual bool OnPackageDamaged(const wxString& message) { return false; }
    // The chain has ended; the done page follows. errorSeen: the user
    // declined a retry, so the installation is not complete.
    virtual void OnChainFinished(bool errorSeen) = 0;
    // Runs call on this thread once the reports queued so far have been
    // handled (the toolkit's CallAfter).
    virtual void CallAfterQueuedReports(std::function<void()> call) = 0;
};
