#include "engine/flows/ActionsProgress.h"

#include "transfer/InstallerListener.h"

#include <cstdlib>
#include <wx/intl.h>

namespace
{

// The actions page's own sub-step while the package's folders are created.
const int kFolderStructureStep = 13;
// A transfer that reports nothing new for longer than this is shown stalled.
const int kStallSeconds = 30;
// The estimate of the remaining time is not shown before this: the first
// moments of a step (connections opening, the first small files) say little
// about its rate.
const int kSettleSeconds = 2;
// The measured speed is handed to the upload pool after this.
const int kSpeedReportSeconds = 5;

wxString WithoutFolder(const wxString& name)
{
    size_t slash = name.find_last_of("/\\");
    if (slash == wxString::npos)
        return name;
    return name.substr(slash + 1);
}

} // namespace

void CActionsProgress::StepStarted(int step, int64_t nowMs)
{
    m_startTime = nowMs;
    m_lastEventTime = nowMs;
    m_lastOverallCount = 0;
    m_currentStep = step;
}

int CActionsProgress::MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    int64_t product = static_cast<int64_t>(a) * b;
    int64_t half = std::llabs(static_cast<int64_t>(c)) / 2;
    bool negative = (product < 0) != (c < 0);
    int64_t magnitude = (std::llabs(product) + half) / std::llabs(static_cast<int64_t>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

wxString CActionsProgress::BytesText(int done, int total, int permille)
{
    if (total > 1023)
        return wxString::Format(_("%iKB of %iKB (%i%%)"), done / 1024, total / 1024, permille / 10);
    return wxString::Format(_("%i bytes of %i bytes (%i%%)"), done, total, permille / 10);
}

wxString CActionsProgress::ClockText(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    return wxString::Format("%02i:%02i", seconds / 60, seconds % 60);
}

CProgressView CActionsProgress::Update(const CProgressReport& report, int64_t nowMs)
{
    CProgressView view;
    const int step = report.step;

    int64_t sinceStart = nowMs - m_startTime;
    if (sinceStart < 0)
        sinceStart = 0;
    const int elapsed = static_cast<int>(sinceStart / 1000);
    const double elapsedExact = sinceStart / 1000.0;
    const bool stalled = (nowMs - m_lastEventTime) / 1000 > kStallSeconds;
    m_lastEventTime = nowMs;

    const int itemPermille = report.itemTotal != 0 ? MulDiv(1000, report.itemDone, report.itemTotal) : 0;
    const int overallPermille =
        report.overallTotal != 0 ? MulDiv(1000, report.overallDone, report.overallTotal) : 0;

    // Removals and the permission step report how many items are already
    // done; the upload and the local copy the number of the file being
    // worked on, counted from 1. Either way the last report reads count/count.
    const bool removal = step == STEP_REMOVE_REMOTE || step == STEP_REMOVE_LOCAL;
    view.fileLabel = wxString::Format(_("File %i/%i:"), report.index, report.count);
    view.fileName = WithoutFolder(report.name);
    view.showFileName = step != STEP_LOADERS;
    view.showFileLabel = step != STEP_LOADERS;

    if (m_currentStep == kFolderStructureStep) {
        view.setGauges = true;
        view.itemPermille = 0;
        view.overallPermille = report.count != 0 ? MulDiv(report.index, 1000, report.count) : 0;
        m_lastOverallCount = report.overallDone;
        return view;
    }

    view.elapsedText = ClockText(elapsed);
    if (step == STEP_UPLOAD_PACKAGE || step == STEP_WRITE_PACKAGE) {
        if (elapsedExact != 0) {
            // extra: the bytes this run moved (a resumed run skips what an
            // earlier one sent), so the rate is this run's own.
            double rate = report.extra / elapsedExact;
            if (rate != 0) {
                double left = static_cast<double>(report.overallTotal) - report.overallDone;
                if (left < 0)
                    left = 0;
                view.speedText = wxString::Format("%.1fKB/s", rate / 1024);
                if (elapsed > kSpeedReportSeconds)
                    view.reportSpeed = static_cast<int>(rate / 1024);
                // Rounded up: "00:00" only once nothing is left.
                view.remainingText = ClockText(static_cast<int>(left / rate + 0.999));
            }
        }
        view.itemText = BytesText(report.itemDone, report.itemTotal, itemPermille);
        view.overallText = BytesText(report.overallDone, report.overallTotal, overallPermille);
        if (report.overallDone == m_lastOverallCount) {
            view.timesOnly = true;
            if (stalled) {
                view.stalled = true;
                view.remainingText = _("Transfer stalled...");
                view.speedText.clear();
            }
            return view;
        }
    } else if (elapsed != 0) {
        // Before the first item is done there is no rate to go by.
        if (report.index > 0)
            view.remainingText = wxString::Format(
                "%is", static_cast<int>((report.count - report.index) / (report.index / elapsedExact)));
    }

    if ((elapsed < kSettleSeconds || view.remainingText.empty()) && m_currentStep != kFolderStructureStep)
        view.remainingText = _("Calculating...");

    view.setGauges = true;
    view.itemPermille = itemPermille;
    view.overallPermille = overallPermille;

    if (removal || step == STEP_LOADERS || step == STEP_PERMISSIONS) {
        view.elapsedText.clear();
        view.speedText.clear();
        view.remainingText.clear();
    }
    m_lastOverallCount = report.overallDone;
    return view;
}
