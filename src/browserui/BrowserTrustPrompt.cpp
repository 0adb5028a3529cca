/*
 * Installs itself as the process's trust prompt for its lifetime and restores the previous prompt
 * when destroyed. A question from any thread other than a browser thread goes to the previous
 * prompt. A browser thread's question is copied and posted to the dialog with CallAfter, and the
 * thread then blocks on the condition variable until the GUI answers or Cancel is called.
 * m_waiting counts the blocked threads, and the destructor waits for it to reach zero.
 */
#include "browserui/BrowserTrustPrompt.h"

#include "browser/FTPBrowserThread.h"
#include "reporting/TrustDialog.h"

#include <memory>
#include <wx/intl.h>
#include <wx/window.h>

namespace
{

// Shared by the asking thread and the posted call; whichever finishes first marks it, and the
// other leaves it alone. The shared_ptr keeps it alive when the call runs after the asker has
// returned.
struct CPendingTrust {
    // Guarded by the prompt's lock.
    bool finished = false;
    bool trusted = false;
};

} // namespace

CBrowserTrustPrompt::CBrowserTrustPrompt(wxWindow* dialog) : m_dialog(dialog), m_previous(GetTrustPrompt())
{
    SetTrustPrompt(this);
}

CBrowserTrustPrompt::~CBrowserTrustPrompt()
{
    // The previous prompt is restored before the cancel, so no new question reaches this object.
    SetTrustPrompt(m_previous);
    Cancel();
    std::unique_lock<std::mutex> lock(m_lock);
    // Returns only once every thread blocked in AskOnDialog has left it.
    m_answered.wait(lock, [this] { return m_waiting == 0; });
}

void CBrowserTrustPrompt::Cancel()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    m_answered.notify_all();
}

void CBrowserTrustPrompt::Resume()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = false;
}

bool CBrowserTrustPrompt::AskTrustCertificate(const wxString& host, const wxString& reason)
{
    // The browser speaks FTP and SFTP only; a web server is not its question.
    if (!CFTPBrowserThread::IsBrowserThread())
        return m_previous && m_previous->AskTrustCertificate(host, reason);
    // A general certificate question from a browser thread is answered No without asking.
    return false;
}

bool CBrowserTrustPrompt::AskTrustHostKey(const wxString& host, const wxString& keyType,
                                          const wxString& fingerprint)
{
    if (!CFTPBrowserThread::IsBrowserThread())
        return m_previous && m_previous->AskTrustHostKey(host, keyType, fingerprint);
    // The copies let the lambda that runs on the GUI thread share no string buffer with the asking
    // thread.
    const wxString hostCopy = host.Clone();
    const wxString typeCopy = keyType.Clone();
    const wxString fingerprintCopy = fingerprint.Clone();
    return AskOnDialog([this, hostCopy, typeCopy, fingerprintCopy] {
        return ::AskTrustHostKey(m_dialog, hostCopy, typeCopy, fingerprintCopy);
    });
}

bool CBrowserTrustPrompt::AskTrustFtpCertificate(const wxString& host, const wxString& reason)
{
    if (!CFTPBrowserThread::IsBrowserThread())
        return m_previous && m_previous->AskTrustFtpCertificate(host, reason);
    const wxString hostCopy = host.Clone();
    const wxString reasonCopy = reason.Clone();
    return AskOnDialog(
        [this, hostCopy, reasonCopy] { return ::AskTrustCertificate(m_dialog, hostCopy, reasonCopy, true); });
}

bool CBrowserTrustPrompt::AskPlainFtpLogin(const wxString& host)
{
    if (!CFTPBrowserThread::IsBrowserThread())
        return m_previous && m_previous->AskPlainFtpLogin(host);
    const wxString hostCopy = host.Clone();
    return AskOnDialog([this, hostCopy] { return ::AskPlainFtpLogin(m_dialog, hostCopy); });
}

void CBrowserTrustPrompt::TellPlainFtpLogin(const wxString& host)
{
    // The user allowed the plain login before; browsing is no occasion to
    // say it again.
    if (!CFTPBrowserThread::IsBrowserThread() && m_previous)
        m_previous->TellPlainFtpLogin(host);
}

bool CBrowserTrustPrompt::AskOnDialog(const std::function<bool()>& ask)
{
    auto pending = std::make_shared<CPendingTrust>();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // After Cancel, questions are refused at once until Resume.
        if (m_cancelled)
            return false;
        ++m_waiting;
    }
    m_dialog->CallAfter([this, pending, ask] {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // If the asker has already given up, the question is never shown.
            if (pending->finished || m_cancelled)
                return;
        }
        const bool trusted = ask();
        std::lock_guard<std::mutex> lock(m_lock);
        // The asker may have been cancelled while the question was open; the answer is then
        // dropped.
        if (!pending->finished) {
            pending->trusted = trusted;
            pending->finished = true;
        }
        m_answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_lock);
    m_answered.wait(lock, [this, &pending] { return pending->finished || m_cancelled; });
    // Only a completed GUI answer can give Yes; a cancel gives No.
    const bool trusted = pending->finished && pending->trusted;
    // Marking it finished stops a posted call that has not run yet from asking the question.
    pending->finished = true;
    --m_waiting;
    m_answered.notify_all();
    return trusted;
}
