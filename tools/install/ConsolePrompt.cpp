/*
 * Answers the engine's questions and messages on the console. Each answer runs on the main thread:
 * called there it runs at once; from another thread it is posted to the engine's event queue while
 * the caller waits, checking m_cancelled every 100 ms so a cancel releases it with false. Yes/no
 * answers come from the matching option; ASK asks on the terminal when there is one and otherwise
 * means no, and each answer not typed on the terminal is printed with the option that decided it.
 */
#include "ConsolePrompt.h"

#include "ConsoleOutput.h"
#include "TerminalInput.h"
#include "engine/EngineEventQueue.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <wx/intl.h>

namespace
{

// Held through a shared pointer by both the waiting thread and the posted job, so it stays valid
// when the waiter gives up on cancel before the job runs.
struct CPendingAnswer {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool answer = false;
};

// Loader questions: "Loader already found ..., download the latest anyway?"
const char kLoaderDetected[] = "Loader Detected";

} // namespace

CConsolePrompt::CConsolePrompt(const CInstallOptions& options, CConsoleOutput& output,
                               CEngineEventQueue& queue)
    : m_options(options), m_output(output), m_queue(queue), m_mainThread(std::this_thread::get_id())
{
}

bool CConsolePrompt::OnMainThread(const std::function<bool()>& work)
{
    if (std::this_thread::get_id() == m_mainThread)
        return work();
    // A cancelled run posts nothing more.
    if (m_cancelled)
        return false;
    auto pending = std::make_shared<CPendingAnswer>();
    m_queue.Post([pending, work] {
        bool answer = work();
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->answer = answer;
        pending->finished = true;
        pending->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->finished) {
        // The main thread may be waiting for this thread to end (Ctrl-C).
        if (m_cancelled)
            return false;
        // A timed wait so m_cancelled is rechecked even when no notification comes.
        pending->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    return pending->answer;
}

bool CConsolePrompt::Decide(EAnswer answer, const wxString& question, const char* option)
{
    if (m_cancelled)
        return false;
    if (answer == EAnswer::ASK) {
        bool yes = false;
        // The progress line is removed before the question appears on the terminal.
        m_output.Clear();
        if (HaveTerminal() && AskTerminalYesNo(std::string(question.utf8_str()), yes))
            return yes;
        // No terminal, or no answer read from it, counts as no.
        answer = EAnswer::NO;
    }
    const bool yes = answer == EAnswer::YES;
    m_output.Info(question + "\n  -> " + (yes ? "yes" : "no") + " (" + option + ")");
    return yes;
}

bool CConsolePrompt::AskYesNo(const wxString& caption, const wxString& text, EIcon icon)
{
    EAnswer answer = EAnswer::NO;
    // Any question other than the loader one is answered no, and the printed line names no option.
    const char* option = "no option answers this question";
    // Matches the English caption or its translation.
    if (caption == kLoaderDetected || caption == wxGetTranslation(kLoaderDetected)) {
        answer = m_options.downloadLoaderAnyway;
        option = "--download-loader";
    }
    // Captured by value, so the posted job has its own copies of the text and answer.
    return OnMainThread([this, text, answer, option] { return Decide(answer, text, option); });
}

void CConsolePrompt::Tell(const wxString& caption, const wxString& text, EIcon icon)
{
    OnMainThread([this, caption, text, icon] {
        const wxString message = caption.empty() ? text : caption + ": " + text;
        // Warning and error icons both print as warnings on standard error.
        if (icon == ICON_WARNING || icon == ICON_ERROR)
            m_output.Warning(message);
        else
            m_output.Info(message);
        return true;
    });
}

bool CConsolePrompt::AskTrustCertificate(const wxString& host, const wxString& reason)
{
    const wxString question = "The web server " + host + " shows a certificate that does not verify (" +
                              reason + ").\nTrust it from now on?";
    return OnMainThread(
        [this, question] { return Decide(m_options.trustCertificate, question, "--trust-certificate"); });
}

bool CConsolePrompt::AskTrustHostKey(const wxString& host, const wxString&, const wxString& fingerprint)
{
    const wxString question = "The SFTP server " + host + " is not known yet; its host key is " +
                              fingerprint + ".\nTrust it from now on?";
    // A fingerprint given in the options decides alone: the key is trusted only on an exact string
    // match and nothing is asked.
    if (!m_options.hostKeyFingerprint.empty()) {
        const bool match = fingerprint == wxString::FromUTF8(m_options.hostKeyFingerprint.c_str());
        return OnMainThread([this, question, match] {
            m_output.Info(question + "\n  -> " + (match ? "yes" : "no, not the key given") +
                          " (--trust-host-key)");
            return match;
        });
    }
    return OnMainThread(
        [this, question] { return Decide(m_options.trustHostKey, question, "--trust-host-key"); });
}

bool CConsolePrompt::Open(const wxString& target, EShellVerb verb)
{
    // An address may carry the web server's login; it is not printed.
    wxString shown = target;
    size_t scheme = shown.find("://");
    size_t at = shown.find('@');
    size_t slash = scheme == wxString::npos ? wxString::npos : shown.find('/', scheme + 3);
    if (scheme != wxString::npos && at != wxString::npos && at > scheme &&
        (slash == wxString::npos || at < slash))
        shown = shown.substr(0, scheme + 3) + shown.substr(at + 1);
    OnMainThread([this, shown] {
        m_output.Info("Open in a browser: " + shown);
        return true;
    });
    // Always reports success, since the address is only printed, not opened.
    return true;
}
