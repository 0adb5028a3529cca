/*
 * Carries questions, notices and open requests from any thread to the front end's thread and
 * returns the answers. Each public Ask, Tell or Open builds a CQuestion or a call and hands it to
 * OnFrontEndThread. On the front end's thread, that method runs it at once. On any other thread,
 * it posts it into the engine event queue and blocks until the call is answered, cancelled or
 * stopped by a live CStopScope. Waiting threads share m_lock, m_answered, the m_waiting and
 * m_stopping counters and the atomic m_cancelled flag, and every change to these notifies
 * m_answered. A default CAnswer has yes false, so every give-up reads as No.
 */
#include "engine/session/SessionPrompts.h"

#include "engine/session/EngineEventQueue.h"
#include "engine/session/InstallSession.h"

#include <chrono>
#include <memory>
#include <wx/intl.h>

namespace
{

// The waiting thread and the posted call share this through a shared_ptr, so whichever of them
// ends last still finds it alive. finished is set by whichever of the two settles the answer
// first.
struct CPendingAnswer {
    // Guarded by the prompts' lock.
    bool finished = false;
    CAnswer answer;
};

// Set while the front end's Open runs on this thread: a front end that opens
// through the process's opener (ShellOpen) reaches this session again and is
// then handed to the opener the session replaced.
thread_local bool t_inFrontEndOpen = false;

// How often a waiting thread looks at the cancellation without being woken;
// a safety net, every change notifies.
const std::chrono::milliseconds kWaitSlice(100);

// SSH's own port is not worth showing.
wxString WithoutDefaultSshPort(const wxString& host)
{
    // Only a trailing ":22" is dropped: "host:22" loses its last three characters and becomes
    // "host", while "host:2222" and a bare "host" come back unchanged.
    if (host.EndsWith(":22"))
        return host.Left(host.length() - 3);
    return host;
}

} // namespace

CSessionPrompts::CSessionPrompts(CSessionFrontEnd& frontEnd, CEngineEventQueue& queue, CShellOpener& fallback)
    : m_frontEnd(frontEnd), m_queue(queue), m_fallback(fallback), m_frontEndThread(std::this_thread::get_id())
{
}

CSessionPrompts::~CSessionPrompts()
{
    Cancel();
    // A thread still inside OnFrontEndThread touches the lock; it leaves at
    // once now that everything is cancelled.
    std::unique_lock<std::mutex> lock(m_lock);
    // m_waiting drops as each waiter leaves OnFrontEndThread and notifies. The wait is bounded by
    // the slice, so the count is rechecked even if a notification came before this thread began
    // waiting.
    while (m_waiting > 0)
        m_answered.wait_for(lock, kWaitSlice);
}

void CSessionPrompts::Cancel()
{
    m_cancelled = true;
    // The flag is set before the lock is taken, and the notify happens under the lock. A waiter
    // that checked m_cancelled just before this therefore cannot miss the wake-up: it either still
    // holds the lock or is already inside wait_for.
    std::lock_guard<std::mutex> lock(m_lock);
    m_answered.notify_all();
}

CSessionPrompts::CStopScope::CStopScope(CSessionPrompts& prompts) : m_prompts(prompts)
{
    std::lock_guard<std::mutex> lock(m_prompts.m_lock);
    // A counter rather than a flag, so overlapping scopes work and the stop lasts until the last
    // one ends. The notify makes threads that are already waiting give up now instead of at their
    // next slice.
    ++m_prompts.m_stopping;
    m_prompts.m_answered.notify_all();
}

CSessionPrompts::CStopScope::~CStopScope()
{
    std::lock_guard<std::mutex> lock(m_prompts.m_lock);
    // No notify is needed: waiters only act while m_stopping is above zero, and a question asked
    // after this simply waits as usual.
    --m_prompts.m_stopping;
}

CAnswer CSessionPrompts::OnFrontEndThread(std::function<CAnswer()> ask)
{
    // On the front end's thread the call runs directly. Posting it and then waiting there would
    // block the very thread that has to run the queued call.
    if (std::this_thread::get_id() == m_frontEndThread)
        return ask();
    if (m_cancelled)
        return CAnswer();
    auto pending = std::make_shared<CPendingAnswer>();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // This check happens under the same lock that counts the waiter. A CStopScope created at
        // the same moment is therefore either seen here or, if it comes later, wakes this thread
        // in the loop below.
        if (m_stopping > 0)
            return CAnswer();
        ++m_waiting;
    }
    m_queue.Post([this, pending, ask] {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Given up while it waited in the queue: nobody needs the answer.
            if (pending->finished)
                return;
        }
        CAnswer answer = ask();
        std::lock_guard<std::mutex> lock(m_lock);
        // If the waiter gave up while ask ran, its No stands and this answer is dropped. The
        // notify still runs, which also wakes a destructor waiting on m_waiting.
        if (!pending->finished) {
            pending->answer = answer;
            pending->finished = true;
        }
        m_answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_lock);
    while (!pending->finished) {
        // Giving up marks the question finished under the lock, so a posted call that has not
        // started yet skips asking, and the answer is reset to a default CAnswer. Example: a
        // worker asks, the front end's thread opens a CStopScope to stop that worker, m_stopping
        // becomes 1, and this loop returns with yes false.
        if (m_cancelled || m_stopping > 0) {
            pending->finished = true;
            pending->answer = CAnswer();
            break;
        }
        m_answered.wait_for(lock, kWaitSlice);
    }
    // Notified so that a destructor waiting for m_waiting to reach zero can finish.
    --m_waiting;
    m_answered.notify_all();
    return pending->answer;
}

bool CSessionPrompts::AskYesNo(const wxString& caption, const wxString& text, EIcon icon)
{
    CQuestion question;
    question.kind = CQuestion::YES_NO;
    question.caption = caption;
    question.text = text;
    question.icon = icon;
    // A given-up question yields yes false, so cancellation or a stop reads as No.
    return OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); }).yes;
}

bool CSessionPrompts::AskNewerLoader(const wxString& caption, const wxString& text)
{
    CQuestion question;
    question.kind = CQuestion::NEWER_LOADER;
    question.caption = caption;
    question.text = text;
    question.icon = ICON_INFORMATION;
    return OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); }).yes;
}

void CSessionPrompts::Tell(const wxString& caption, const wxString& text, EIcon icon)
{
    CQuestion question;
    question.kind = CQuestion::NOTICE;
    question.caption = caption;
    question.text = text;
    question.icon = icon;
    // The answer is discarded, but the call still blocks until the front end has handled the
    // notice or the wait gives up.
    OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); });
}

CQuestion CSessionPrompts::CertificateQuestion(const wxString& host, const wxString& reason)
{
    CQuestion question;
    question.kind = CQuestion::TRUST_CERTIFICATE;
    question.icon = CUserPrompt::ICON_WARNING;
    question.defaultYes = false;
    question.host = host;
    question.reason = reason;
    question.text = wxString::Format(
        _("The web server %s shows a certificate that does not verify (%s).\nTrust it from now on?"), host,
        reason);
    return question;
}

CQuestion CSessionPrompts::HostKeyQuestion(const wxString& host, const wxString& keyType,
                                           const wxString& fingerprint)
{
    CQuestion question;
    question.kind = CQuestion::TRUST_HOST_KEY;
    question.icon = CUserPrompt::ICON_WARNING;
    question.defaultYes = false;
    question.host = WithoutDefaultSshPort(host);
    question.keyType = keyType;
    question.fingerprint = fingerprint;
    // With no key type the text leaves it out, reading "its host key is" plus the fingerprint
    // instead of naming the type.
    if (keyType.empty())
        question.text = wxString::Format(
            _("The SFTP server %s is not known yet; its host key is %s.\nTrust it from now on?"),
            question.host, fingerprint);
    else
        question.text = wxString::Format(
            _("The SFTP server %s is not known yet; its %s host key is %s.\nTrust it from now on?"),
            question.host, keyType, fingerprint);
    return question;
}

CQuestion CSessionPrompts::FtpCertificateQuestion(const wxString& host, const wxString& reason)
{
    // Keeps the web question's kind TRUST_CERTIFICATE, warning icon, No default, host and reason;
    // only ftpServer and the wording change.
    CQuestion question = CertificateQuestion(host, reason);
    question.ftpServer = true;
    question.text = wxString::Format(
        _("The FTP server %s shows a certificate that does not verify (%s).\nTrust it from now on?"), host,
        reason);
    return question;
}

CQuestion CSessionPrompts::PlainFtpLoginQuestion(const wxString& host)
{
    CQuestion question;
    question.kind = CQuestion::PLAIN_FTP_LOGIN;
    question.icon = CUserPrompt::ICON_WARNING;
    question.defaultYes = false;
    question.host = host;
    question.text = wxString::Format(_("The FTP server %s does not offer encryption (TLS): your password and "
                                       "the files would travel unencrypted.\nLog in without encryption?"),
                                     host);
    return question;
}

wxString CSessionPrompts::PlainFtpLoginNote(const wxString& host)
{
    return wxString::Format(_("The FTP server %s does not offer encryption (TLS): the login and the files "
                              "cross the network unencrypted, as allowed for it before."),
                            host);
}

bool CSessionPrompts::AskTrustFtpCertificate(const wxString& host, const wxString& reason)
{
    const CQuestion question = FtpCertificateQuestion(host, reason);
    return OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); }).yes;
}

bool CSessionPrompts::AskPlainFtpLogin(const wxString& host)
{
    const CQuestion question = PlainFtpLoginQuestion(host);
    const bool yes = OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); }).yes;
    // Logs the outcome either way, once the answer is in; a question that was given up is logged
    // as not allowed.
    if (m_log)
        m_log("FTP server " + host + " offers no TLS; logging in unencrypted " +
              (yes ? "was allowed, and is remembered for it.\n"
                   : "was not allowed: the login was not sent.\n"));
    return yes;
}

void CSessionPrompts::TellPlainFtpLogin(const wxString& host)
{
    if (m_log)
        m_log("FTP server " + host +
              " offers no TLS: the login and the files go unencrypted, as allowed before.\n");
    // The log line is written before the note is queued, so it is kept even if the note is given
    // up.
    const wxString note = PlainFtpLoginNote(host);
    OnFrontEndThread([this, note] {
        m_frontEnd.OnNote(note, CUserPrompt::ICON_WARNING);
        // OnNote gives no answer; the empty CAnswer only fits OnFrontEndThread's signature.
        return CAnswer();
    });
}

bool CSessionPrompts::AskTrustCertificate(const wxString& host, const wxString& reason)
{
    const CQuestion question = CertificateQuestion(host, reason);
    return OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); }).yes;
}

bool CSessionPrompts::AskTrustHostKey(const wxString& host, const wxString& keyType,
                                      const wxString& fingerprint)
{
    const CQuestion question = HostKeyQuestion(host, keyType, fingerprint);
    return OnFrontEndThread([this, question] { return m_frontEnd.Ask(question); }).yes;
}

bool CSessionPrompts::AcceptChangedHostKey(const wxString& host, const wxString& keyType,
                                           const wxString& fingerprint, const wxString& refusal)
{
    CQuestion question = HostKeyQuestion(host, keyType, fingerprint);
    // The refusal text is both what the front end shows and what is logged when the key is not
    // accepted.
    question.text = refusal;
    const bool accepted = OnFrontEndThread([this, question] {
                              CAnswer answer;
                              answer.yes = m_frontEnd.AcceptChangedHostKey(question);
                              return answer;
                          }).yes;
    if (m_log) {
        m_log(accepted ? "SFTP server " + question.host + " shows a changed host key " + fingerprint +
                             "; accepted as the key the user named, and stored in place of the old one.\n"
                       : refusal + "\n");
    }
    return accepted;
}

bool CSessionPrompts::OpenHere(const wxString& target, EShellVerb verb)
{
    // If the front end's Open comes back here on the same thread, the second call goes to the
    // fallback opener instead of reaching the front end again and recursing.
    if (t_inFrontEndOpen)
        return m_fallback.Open(target, verb);
    t_inFrontEndOpen = true;
    const bool opened = m_frontEnd.Open(target, verb);
    t_inFrontEndOpen = false;
    return opened;
}

bool CSessionPrompts::Open(const wxString& target, EShellVerb verb)
{
    // Returns false without opening when the question is cancelled or stopped before the front
    // end's thread runs it.
    return OnFrontEndThread([this, target, verb] {
               CAnswer answer;
               answer.yes = OpenHere(target, verb);
               return answer;
           })
        .yes;
}
