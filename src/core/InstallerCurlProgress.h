#pragma once
// The progress sink of a step that a worker drives through a transfer
// session: it turns the session's byte counters into listener reports and
// aborts the transfer when the worker must stop. The installer core owns two,
// one for the package upload (step 1) and one for the loader download
// (step 5). Called on the thread that runs the transfer.
#include "transfer/CurlProgress.h"

class CInstallerListener;
class CWorkerCheckpoint;

class CInstallerCurlProgress : public CCurlProgress
{
  public:
    // downloadSide: report the download counters rather than the upload ones.
    // noItemProgress: report overall counts only.
    CInstallerCurlProgress(int step, bool downloadSide, bool noItemProgress);

    bool OnProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                    const wxString& name, int index, int count) override;
    // OnStepComplete(step, "") and OnStepStart(step).
    void OnComplete() override;
    void OnStart() override;
    int OnActivity(bool finished) override;
    void SetDownloadSide(bool side) override { downloadSide = side; }

    CInstallerListener* listener = nullptr;
    bool downloadSide;
    bool noItemProgress;
    int step;
    // The worker whose checkpoint decides about aborting; may be null.
    CWorkerCheckpoint* worker = nullptr;
};
