/*
 * Turns a transfer session's byte counters into listener reports for one step. Each report reads
 * the download or the upload counters, as chosen, and offsets them by doneBefore so the overall
 * count spans several items. A report either carries per-item counts or, with noItemProgress, only
 * the overall count. After each report the worker's checkpoint decides whether the transfer is
 * aborted.
 */
#include "core/InstallerCurlProgress.h"

#include "transfer/InstallerListener.h"
#include "transfer/WorkerCheckpoint.h"

CInstallerCurlProgress::CInstallerCurlProgress(int step, bool downloadSide, bool noItemProgress)
    : downloadSide(downloadSide), noItemProgress(noItemProgress), step(step)
{
}

bool CInstallerCurlProgress::OnProgress(double downloadTotal, double downloadNow, double uploadTotal,
                                        double uploadNow, const wxString& name, int index, int count)
{
    // The counters arrive as doubles and are truncated to int; the item's position is kept in
    // current.
    const int now = static_cast<int>(downloadSide ? downloadNow : uploadNow);
    const int total = static_cast<int>(downloadSide ? downloadTotal : uploadTotal);
    current = now;
    if (listener) {
        // Example: doneBefore 1000 and now 200 report an overall 1200. Without item progress the
        // item counts are zero and extra repeats the overall count; otherwise extra is extraBase
        // plus now.
        if (noItemProgress)
            listener->OnProgress(step, 0, doneBefore + now, 0, overallTotal, doneBefore + now, name, index,
                                 count);
        else
            listener->OnProgress(step, now, doneBefore + now, total, overallTotal, extraBase + now, name,
                                 index, count);
    }
    // True asks the session to abort. This happens only when a worker is set and its checkpoint
    // says stop; without a worker the transfer is never aborted.
    return worker && !worker->ShouldContinue();
}

void CInstallerCurlProgress::OnComplete()
{
    if (listener)
        listener->OnStepComplete(step, wxString());
}

void CInstallerCurlProgress::OnStart()
{
    if (listener)
        listener->OnStepStart(step);
}

int CInstallerCurlProgress::OnActivity(bool finished)
{
    if (listener)
        listener->OnActivity(finished);
    // Returns 1 whether or not a listener is attached.
    return 1;
}
