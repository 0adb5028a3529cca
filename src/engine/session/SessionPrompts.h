#pragma once
// The session's channel for the questions of worker and transfer threads:
// it is the process's user prompt, trust prompt and shell opener while the
// session lives. A question asked on another thread is posted into the
// session's queue as a call, the front end is woken, and the asking thread
// waits until the front end's thread has answered it in Pump. A question
// asked on the front end's thread itself is asked at once.
//
// A waiting thread gives up with No when questions are cancelled, and while
// the front end's thread stops a worker (it cannot answer then, and the
// worker it waits for may be the one asking).
#include "engine/session/SessionQuestion.h"
#include "engine/workers/UserPrompt.h"
#include "platform/ShellOpener.h"
#include "transfer/TrustStore.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <wx/string.h>

class CEngineEventQueue;
class CSessionFrontEnd;

class CSessionPrompts : public CUserPrompt, public CTrustPrompt, public CShellOpener
{
  public:
    // Built on the front end's thread; fallback opens what the front end
    // hands back to the process's opener (see Open).
    CSessionPrompts(CSessionFrontEnd& frontEnd, CEngineEventQueue& queue, CShellOpener& fallback);
    ~CSessionPrompts() override;

    // Any thread.
    bool AskYesNo(const wxString& caption, const wxString& text, EIcon icon) override;
    void Tell(const wxString& caption, const wxString& text, EIcon icon) override;
    bool AskNewerLoader(const wxString& caption, const wxString& text) override;
    bool AskTrustCertificate(const wxString& host, const wxString& reason) override;
    bool AskTrustHostKey(const wxString& host, const wxString& keyType, const wxString& fingerprint) override;
    bool AskTrustFtpCertificate(const wxString& host, const wxString& reason) override;
    // Logged; the front end accepts the changed key only when the user
    // named it beforehand.
    bool AcceptChangedHostKey(const wxString& host, const wxString& keyType, const wxString& fingerprint,
                              const wxString& refusal) override;
    bool AskPlainFtpLogin(const wxString& host) override;
    // Logged, and handed to the front end as a note (no question: the user
    // allowed it before).
    void TellPlainFtpLogin(const wxString& host) override;
    bool Open(const wxString& target, EShellVerb verb) override;

    // Where notices that belong in the installation's log go; set before
    // any worker runs.
    void SetLog(std::function<void(const wxString&)> log) { m_log = std::move(log); }

    // Any thread: from now on every question is answered No at once.
    void Cancel();
    bool Cancelled() const { return m_cancelled; }

    // Front end's thread: while one lives, questions of other threads are
    // answered No instead of waiting.
    class CStopScope
    {
      public:
        explicit CStopScope(CSessionPrompts& prompts);
        ~CStopScope();
        CStopScope(const CStopScope&) = delete;
        CStopScope& operator=(const CStopScope&) = delete;

      private:
        CSessionPrompts& m_prompts;
    };

    // The questions of the trust prompt, as the front end sees them.
    static CQuestion CertificateQuestion(const wxString& host, const wxString& reason);
    static CQuestion FtpCertificateQuestion(const wxString& host, const wxString& reason);
    static CQuestion PlainFtpLoginQuestion(const wxString& host);
    static wxString PlainFtpLoginNote(const wxString& host);
    static CQuestion HostKeyQuestion(const wxString& host, const wxString& keyType,
                                     const wxString& fingerprint);

  private:
    // Runs ask on the front end's thread and returns its answer; No when
    // cancelled or stopping before it was answered.
    CAnswer OnFrontEndThread(std::function<CAnswer()> ask);
    bool OpenHere(const wxString& target, EShellVerb verb);

    CSessionFrontEnd& m_frontEnd;
    CEngineEventQueue& m_queue;
    CShellOpener& m_fallback;
    std::function<void(const wxString&)> m_log;
    const std::thread::id m_frontEndThread;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_lock;
    std::condition_variable m_answered;
    // Guarded by m_lock.
    int m_stopping = 0;
    int m_waiting = 0;
};
