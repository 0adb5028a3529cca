#pragma once
// What the engine tests share: a real installer core built from a test
// package, a task context that a test drives in code (checkpoint on or off,
// answers queued in advance, errors recorded), a prompt that answers from a
// script and a listener that records every report. Task bodies run on the
// test's own thread with this context; the listener may also be called from
// worker threads.
//
// The hosting stack's variables, the account helpers and the process set-up
// (wx, libcurl, a private XDG_CONFIG_HOME, the trust prompt) come from
// tests/transfer/TransferTestSupport.h, which engine_tests compiles in.
#include "../transfer/TransferTestSupport.h"
#include "core/Installer.h"
#include "engine/workers/TaskContext.h"
#include "engine/workers/UserPrompt.h"
#include "package/DescriptorItems.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "support/DriverRunFolder.h"
#include "support/TestPackage.h"
#include "transfer/InstallerListener.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine_test
{

using transfer_test::HostingEnv;

// The contents of a file of the repository's server/ folder (the helper
// scripts that travel in packages); empty when missing.
std::string ServerScript(const std::string& name);

// A package written into a temporary folder and an installer core built from
// it. Add descriptor items and the payload through Package() before Build();
// AddTypicalDescriptor gives a small application with the real helper
// scripts of server/.
class TestInstallation
{
  public:
    TestInstallation();
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    tessaly_test::TestPackage& Package() { return m_package; }
    void AddTypicalDescriptor(const std::string& packageFolderName = "demo-app");
    // Writes the package and builds the core (the log lands in Root()).
    CInstaller& Build();
    CInstaller& Installer() { return *m_installer; }
    bool Built() const { return m_installer != nullptr; }

    std::string Root() const { return m_root.Path(); }
    std::string ProgramFolder() const { return m_root.ProgramFolder(); }
    std::string PackagePath() const { return m_root.PackagePath(); }
    // The text of this run's log file.
    std::string LogText() const;

  private:
    tessaly_test::DriverRunFolder m_root;
    tessaly_test::TempFolder m_work;
    tessaly_test::TestPackage m_package;
    std::unique_ptr<CPackageFile> m_file;
    std::unique_ptr<CPackageDescriptor> m_descriptor;
    std::unique_ptr<CInstaller> m_installer;
};

// Answers Yes/No questions from a queue (then defaultAnswer) and records
// every question and notice. Any thread.
class ScriptedPrompt : public CUserPrompt
{
  public:
    bool AskYesNo(const wxString& caption, const wxString& text, EIcon icon) override;
    void Tell(const wxString& caption, const wxString& text, EIcon icon) override;

    void QueueAnswer(bool yes);
    void SetDefaultAnswer(bool yes);

    struct Shown {
        bool question;
        wxString caption;
        wxString text;
        EIcon icon;
    };
    std::vector<Shown> History() const;

  private:
    mutable std::mutex m_mutex;
    std::deque<bool> m_answers;
    bool m_defaultAnswer = false;
    std::vector<Shown> m_shown;
};

// One report a listener received.
struct Report {
    enum Kind { START, PROGRESS, ACTIVITY, COMPLETE, ERROR } kind;
    int step = 0;
    wxString text; // the result of COMPLETE, the message of ERROR, the name of PROGRESS
    int itemDone = 0;
    int overallDone = 0;
    int itemTotal = 0;
    int overallTotal = 0;
    int extra = 0;
    int index = 0;
    int count = 0;
    bool offerReport = false;
    bool waitForAnswer = false;
    int code = 0;
    bool finished = false; // ACTIVITY
};

// Records every report, from any thread; a test can wait for one.
class RecordingListener : public CInstallerListener, public CRollbackCallback, public CChmodCallback
{
  public:
    void OnStepStart(int step) override;
    void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal, int extra,
                    const wxString& name, int index, int count) override;
    void OnActivity(bool finished) override;
    void OnStepComplete(int step, const wxString& result) override;
    void OnError(int step, const wxString& message, bool offerReport, bool waitForAnswer, int code) override;

    // Called on the reporting thread for every OnError with waitForAnswer set,
    // e.g. to answer the worker through the installer.
    std::function<void(const Report&)> onQuestion;

    std::vector<Report> Reports() const;
    std::vector<Report> Errors() const;
    bool HasStart(int step) const;
    bool HasComplete(int step) const;
    // Reports of that kind and step.
    int Count(Report::Kind kind, int step) const;
    // Waits until a report satisfies the predicate; false after the timeout.
    bool WaitFor(const std::function<bool(const Report&)>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void Clear();

  private:
    void Add(const Report& report);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

// A task context for running a task body on the test's thread.
class TestTaskContext : public CTaskContext
{
  public:
    explicit TestTaskContext(CInstaller& installer);

    CInstaller& GetInstaller() override { return m_installer; }
    // Counts the checks; false once Stop() was called or after stopAfter
    // checks have passed.
    bool ShouldContinue() override;
    // Records the error and hands it to the installer's listener, if any.
    void ReportError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                     int code) override;
    // The next queued answer; 2 (cancel) when none was queued, so that an
    // unexpected question ends the task instead of hanging the test.
    int WaitForAnswer() override;
    void SetUploadPool(CFTPThreadPool* pool) override { m_pool = pool; }
    CUserPrompt& GetPrompt() override { return prompt; }

    void Stop() { m_continue = false; }
    void StopAfter(int checks) { m_stopAfter = checks; }
    int Checks() const { return m_checks; }
    void QueueAnswer(int answer) { m_answers.push_back(answer); }
    int UnansweredQuestions() const { return m_unanswered; }
    CFTPThreadPool* UploadPool() const { return m_pool; }

    struct Error {
        int step;
        wxString message;
        bool offerReport;
        bool waitForAnswer;
        int code;
    };
    const std::vector<Error>& Errors() const { return m_errors; }

    ScriptedPrompt prompt;

  private:
    CInstaller& m_installer;
    std::atomic<bool> m_continue{true};
    std::atomic<int> m_checks{0};
    int m_stopAfter = -1;
    std::deque<int> m_answers;
    int m_unanswered = 0;
    CFTPThreadPool* m_pool = nullptr;
    std::vector<Error> m_errors;
};

// gtest prints wide strings as their text.
inline void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_string() << '"';
}

} // namespace engine_test
