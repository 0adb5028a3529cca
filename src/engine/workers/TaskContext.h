#pragma once
// What a task body may ask of the worker that runs it. The worker thread
// implements it; tests implement it directly and run a task body on their own
// thread, answering questions in code.
//
// Every call is made on the thread that runs the task.
#include "transfer/WorkerCheckpoint.h"

#include <wx/string.h>

class CInstaller;
class CInstallerListener;
class CFTPThreadPool;
class CUserPrompt;

class CTaskContext : public CWorkerCheckpoint
{
  public:
    ~CTaskContext() override = default;

    virtual CInstaller& GetInstaller() = 0;

    // The checkpoint: false means stop now, without a completion report.
    bool ShouldContinue() override = 0;

    // A question to the user is an error report with waitForAnswer set
    // followed by WaitForAnswer: 2 means the user cancelled, 0 go on/retry.
    virtual void ReportError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                             int code) = 0;
    virtual int WaitForAnswer() = 0;

    // While a pool runs, suspending and stopping the worker act on the pool.
    virtual void SetUploadPool(CFTPThreadPool* pool) = 0;

    // Modal questions and notices that the user-interface thread shows while
    // the task waits (the "Settings changed" question, loader notices).
    virtual CUserPrompt& GetPrompt() = 0;
};
