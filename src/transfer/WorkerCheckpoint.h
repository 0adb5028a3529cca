#pragma once
// The checkpoint of a background task: long loops and data sources ask it
// between items whether they may go on. The worker thread implements it.
class CWorkerCheckpoint
{
  public:
    virtual ~CWorkerCheckpoint() = default;
    // False: stop now. May block while the task is suspended.
    virtual bool ShouldContinue() = 0;
};
