/*
 * Implements the helpers that the engine tests share. TestInstallation writes a package into a
 * temporary folder and builds an installer core from it. ScriptedPrompt and RecordingListener
 * store what the engine shows or reports under a mutex, so worker threads may call them while the
 * test reads. TestTaskContext lets a test run a task body directly: it counts checkpoint calls,
 * records errors and hands out answers queued in advance. A test fills the package, calls Build(),
 * and only then wraps the installer in a context or attaches a listener.
 */
#include "TestTaskContext.h"

#include <algorithm>

namespace engine_test
{

std::string ServerScript(const std::string& name)
{
    // Reads from TESSALY_SOURCE_DIR/server/, so the scripts that are placed are the repository's
    // own.
    return tessaly_test::ReadFile(std::string(TESSALY_SOURCE_DIR) + "/server/" + name);
}

// This works only because m_work is declared before m_package and is therefore constructed first.
TestInstallation::TestInstallation() : m_package(m_work.Path()) {}

TestInstallation::~TestInstallation()
{
    // The installer holds references to the descriptor and the file, so it is released before
    // either of them.
    m_installer.reset();
    m_descriptor.reset();
    m_file.reset();
}

void TestInstallation::AddTypicalDescriptor(const std::string& packageFolderName)
{
    m_package.AddString(ITEM_PRODUCT_NAME, "Demo Notes");
    m_package.AddString(ITEM_PRODUCT_VERSION, "1.2");
    m_package.AddString(ITEM_PACKAGER_VERSION, "4.1.0 (build 7)");
    m_package.AddString(ITEM_PACKAGE_FOLDER_NAME, packageFolderName);
    m_package.AddInt(ITEM_PACKAGE_ID, 4711);
    m_package.AddInt(ITEM_ITEM_COUNT, 3);
    m_package.AddInt(ITEM_TOTAL_BYTES, 64);
    m_package.AddString(ITEM_DEFAULT_LANGUAGE, "en");
    m_package.AddGroupedDocument(ITEM_HELPER_SCRIPT, "kdr-ping.php", ServerScript("ping.php"));
    m_package.AddGroupedDocument(ITEM_CONFIG_TEST_FILE, "kdr-config.php", ServerScript("config-test.php"));
    // Packages may still carry an unpack script; nothing places it.
    m_package.AddGroupedDocument(ITEM_UNPACK_SCRIPT, "kdr-unpack.php", "<?php // unpack");
    m_package.AddGroupedDocument(ITEM_ENCODED_TEST_FILE, "kdr-enc1.php", ServerScript("encoded-test-1.php"));
    m_package.AddGroupedDocument(ITEM_ENCODED_TEST_FILE_2, "kdr-enc2.php",
                                 ServerScript("encoded-test-2.php"));
    m_package.SetPayloadTarGz({{"app/", ""}, {"app/index.php", "<?php echo 'hello';"}, {"app/data/", ""}});
}

CInstaller& TestInstallation::Build()
{
    // EXPECT rather than ASSERT lets Build still return an installer when writing fails; the later
    // checks then report the failure.
    EXPECT_TRUE(m_package.Write(PackagePath()));
    m_file = std::make_unique<CPackageFile>(PackagePath());
    EXPECT_TRUE(m_file->ReadTrailer());
    m_descriptor = std::make_unique<CPackageDescriptor>();
    m_installer = std::make_unique<CInstaller>(*m_descriptor, *m_file, m_root.ProgramPath(), PackagePath(),
                                               "4", "1", std::string());
    return *m_installer;
}

std::string TestInstallation::LogText() const
{
    // Before Build there is no installer and so no log path; the result is an empty string.
    if (!m_installer)
        return std::string();
    return tessaly_test::ReadFile(m_installer->GetLogPath());
}

bool ScriptedPrompt::AskYesNo(const wxString& caption, const wxString& text, EIcon icon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each question is recorded before it is answered. Queued answers are used first in order;
    // when the queue is empty, the default is used, which is false unless it was set.
    m_shown.push_back({true, caption, text, icon});
    if (m_answers.empty())
        return m_defaultAnswer;
    bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedPrompt::Tell(const wxString& caption, const wxString& text, EIcon icon)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shown.push_back({false, caption, text, icon});
}

void ScriptedPrompt::QueueAnswer(bool yes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.push_back(yes);
}

void ScriptedPrompt::SetDefaultAnswer(bool yes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultAnswer = yes;
}

std::vector<ScriptedPrompt::Shown> ScriptedPrompt::History() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void RecordingListener::Add(const Report& report)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
    }
    // Notifies after the lock is released, so woken waiters do not block on the mutex at once;
    // each waiter re-checks the whole list.
    m_changed.notify_all();
}

void RecordingListener::OnStepStart(int step)
{
    Report report{Report::START};
    report.step = step;
    Add(report);
}

void RecordingListener::OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                                   int extra, const wxString& name, int index, int count)
{
    Report report{Report::PROGRESS};
    report.step = step;
    report.itemDone = itemDone;
    report.overallDone = overallDone;
    report.itemTotal = itemTotal;
    report.overallTotal = overallTotal;
    report.extra = extra;
    report.text = name;
    report.index = index;
    report.count = count;
    Add(report);
}

void RecordingListener::OnActivity(bool finished)
{
    Report report{Report::ACTIVITY};
    report.finished = finished;
    Add(report);
}

void RecordingListener::OnStepComplete(int step, const wxString& result)
{
    Report report{Report::COMPLETE};
    report.step = step;
    report.text = result;
    Add(report);
}

void RecordingListener::OnError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                                int code)
{
    Report report{Report::ERROR};
    report.step = step;
    report.text = message;
    report.offerReport = offerReport;
    report.waitForAnswer = waitForAnswer;
    report.code = code;
    Add(report);
    // Runs after the report is stored and without m_mutex held, so the callback may call Reports()
    // or WaitFor.
    if (waitForAnswer && onQuestion)
        onQuestion(report);
}

std::vector<Report> RecordingListener::Reports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

std::vector<Report> RecordingListener::Errors() const
{
    std::vector<Report> errors;
    // Reports() copies the list under the lock, and the filtering then runs on that copy.
    for (const Report& report : Reports()) {
        if (report.kind == Report::ERROR)
            errors.push_back(report);
    }
    return errors;
}

int RecordingListener::Count(Report::Kind kind, int step) const
{
    std::vector<Report> reports = Reports();
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), [&](const Report& report) {
        // The step must match exactly; ACTIVITY reports keep step 0, so Count(ACTIVITY, 0) counts
        // all of them.
        return report.kind == kind && report.step == step;
    }));
}

bool RecordingListener::HasStart(int step) const
{
    return Count(Report::START, step) > 0;
}

bool RecordingListener::HasComplete(int step) const
{
    return Count(Report::COMPLETE, step) > 0;
}

bool RecordingListener::WaitFor(const std::function<bool(const Report&)>& predicate,
                                std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested against every report stored so far, including those that arrived
    // before the call, so an earlier match returns true at once. The result is false when the
    // timeout passes without a match.
    return m_changed.wait_for(lock, timeout,
                              [&] { return std::any_of(m_reports.begin(), m_reports.end(), predicate); });
}

void RecordingListener::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.clear();
}

TestTaskContext::TestTaskContext(CInstaller& installer) : m_installer(installer) {}

bool TestTaskContext::ShouldContinue()
{
    // Every call is counted, even once stopped. With StopAfter(2), calls 1 and 2 return true and
    // call 3 returns false; with StopAfter(0) the first call already returns false; the default of
    // -1 means no limit.
    const int checks = ++m_checks;
    if (!m_continue)
        return false;
    if (m_stopAfter >= 0 && checks > m_stopAfter)
        return false;
    return true;
}

void TestTaskContext::ReportError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                                  int code)
{
    // The error is recorded here before it is forwarded, so Errors() lists it whatever the
    // installer does with it.
    m_errors.push_back({step, message, offerReport, waitForAnswer, code});
    m_installer.ReportError(step, message, offerReport, waitForAnswer, code);
}

int TestTaskContext::WaitForAnswer()
{
    if (m_answers.empty()) {
        ++m_unanswered;
        // Each unanswered question is counted, so a test can tell that the engine asked something
        // it did not expect.
        return 2;
    }
    int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace engine_test
