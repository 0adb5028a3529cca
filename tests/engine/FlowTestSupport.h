#pragma once
// What the tests of the engine's flows share: a task starter that records
// which tasks a flow starts instead of starting them, so that a test can
// play the worker's reports back in any order, and front ends that answer
// from a script and record what was shown.
#include "engine/flows/ActionsFrontEnd.h"
#include "engine/workers/TaskStarter.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>
#include <wx/string.h>

namespace engine_test
{

class RecordingStarter : public CTaskStarter
{
  public:
    void AttachListener(CInstallerListener* listener) override { attached = listener; }
    bool StartUploadPackage() override { return Record("upload"); }
    bool StartWritePackage() override { return Record("write"); }
    bool StartAccountTest(CHTTPDetectionCallback* callback) override { return Record("account-test"); }
    bool StartDeleteCreatedFiles(CInstallerSimpleCallback* callback) override { return Record("delete"); }
    bool StartLoaderInstall() override { return Record("loaders"); }
    bool StartTidy() override { return Record("tidy"); }
    bool StartWebServerTest(CHTTPDetectionCallback* callback) override { return Record("web-test"); }
    bool StartPostInstallScript() override { return Record("post-install"); }
    bool ResumeWorker() override { return Record("resume"); }
    bool StopWorker() override { return Record("stop"); }
    void AnswerWorkers(int value) override { Record("answer " + std::to_string(value)); }
    void ReportTransferSpeed(int kbPerSecond) override { speeds.push_back(kbPerSecond); }

    // The tasks started, in order, and forgets them.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
    std::vector<int> speeds;
    CInstallerListener* attached = nullptr;

  private:
    bool Record(const std::string& call)
    {
        calls.push_back(call);
        return true;
    }
};

class ScriptedActionsFrontEnd : public CActionsFrontEnd
{
  public:
    bool AskRetry(const wxString& text) override
    {
        questions.push_back(text);
        return Next(retryAnswers);
    }
    bool ShowErrorDialog(const wxString& message, bool offerReport, bool waitForAnswer, int code) override
    {
        dialogs.push_back(message);
        return Next(dialogCancels);
    }
    void ShowWarning(const wxString& message) override { warnings.push_back(message); }
    void ShowScriptReply(const wxString& reply) override { replies.push_back(reply); }
    void OpenLoaderWizard(const wxString& url) override { opened.push_back(url); }
    void OnTidyStarted() override { ++tidies; }
    void OnChainFinished(bool errorSeen) override
    {
        finished = true;
        finishedWithError = errorSeen;
    }
    void CallAfterQueuedReports(std::function<void()> call) override { deferred.push_back(std::move(call)); }

    // Runs what was deferred, as the event loop would after the queued reports.
    void RunDeferred()
    {
        std::vector<std::function<void()>> calls;
        calls.swap(deferred);
        for (auto& call : calls)
            call();
    }

    std::deque<bool> retryAnswers;
    std::deque<bool> dialogCancels;
    std::vector<wxString> questions;
    std::vector<wxString> dialogs;
    std::vector<wxString> warnings;
    std::vector<wxString> replies;
    std::vector<wxString> opened;
    std::vector<std::function<void()>> deferred;
    int tidies = 0;
    bool finished = false;
    bool finishedWithError = false;

  private:
    static bool Next(std::deque<bool>& answers)
    {
        if (answers.empty())
            return false;
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace engine_test
