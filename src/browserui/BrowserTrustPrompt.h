#pragma once
// The trust questions of the browser threads (an SFTP host key not seen
// before, an FTP server's certificate that does not verify, an FTP server
// seen for the first time without TLS), asked in the browser dialog while
// it is open. A thread's question
// is carried to the GUI thread and the thread waits for the answer; Cancel
// answers every waiting and later question with No, so that stopping the
// threads never waits for a question nobody will answer. Questions of other
// threads go to the prompt that was in place before.
#include "transfer/TrustStore.h"

#include <condition_variable>
#include <functional>
#include <mutex>

class wxWindow;

class CBrowserTrustPrompt : public CTrustPrompt
{
  public:
    // Becomes the process's trust prompt until destroyed.
    explicit CBrowserTrustPrompt(wxWindow* dialog);
    ~CBrowserTrustPrompt() override;

    // GUI thread.
    void Cancel();
    void Resume();

    // Any thread.
    bool AskTrustCertificate(const wxString& host, const wxString& reason) override;
    bool AskTrustHostKey(const wxString& host, const wxString& keyType, const wxString& fingerprint) override;
    bool AskTrustFtpCertificate(const wxString& host, const wxString& reason) override;
    bool AskPlainFtpLogin(const wxString& host) override;
    void TellPlainFtpLogin(const wxString& host) override;

  private:
    // Runs ask on the GUI thread and waits for its answer; No when cancelled.
    bool AskOnDialog(const std::function<bool()>& ask);

    wxWindow* m_dialog;
    CTrustPrompt* m_previous;
    std::mutex m_lock;
    std::condition_variable m_answered;
    // Guarded by m_lock.
    bool m_cancelled = false;
    int m_waiting = 0;
};
