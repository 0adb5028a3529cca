#pragma once
// What the actions page shows of a step's progress: gauges, byte counts,
// speed, elapsed and remaining time, worked out from the progress reports and
// two timestamps, without any history. The wizard's actions page and the
// unattended installer's progress line show the same values.
//
// Front end thread only. Times are milliseconds of a steady clock.
#include <cstdint>
#include <wx/string.h>

struct CProgressReport {
    int step = 0;
    int itemDone = 0;
    int overallDone = 0;
    int itemTotal = 0;
    int overallTotal = 0;
    int extra = 0;
    wxString name;
    int index = 0;
    int count = 0;
};

struct CProgressView {
    // The item's name without its folder; not shown for the loader step.
    bool showFileName = false;
    wxString fileName;
    // "File %i/%i:"; not shown for the loader step.
    bool showFileLabel = false;
    wxString fileLabel;
    // Nothing new was transferred: show only the elapsed time and, when
    // stalled, the remaining text ("Transfer stalled...") and the emptied
    // speed; the gauges and byte texts keep their values.
    bool timesOnly = false;
    bool stalled = false;
    bool setGauges = false;
    int itemPermille = 0;
    int overallPermille = 0;
    wxString itemText;
    wxString overallText;
    wxString speedText;
    wxString remainingText;
    wxString elapsedText;
    // The measured rate to hand to the upload pool (KB/s); -1: none this time.
    int reportSpeed = -1;
};

class CActionsProgress
{
  public:
    // A step started: the clocks and the byte count start again.
    void StepStarted(int step, int64_t nowMs);
    CProgressView Update(const CProgressReport& report, int64_t nowMs);
    int CurrentStep() const { return m_currentStep; }

    // The platform's MulDiv: a * b / c rounded to the nearest integer, -1
    // when c is 0.
    static int MulDiv(int a, int b, int c);
    // "%iKB of %iKB (%i%%)" from 1024 bytes on, else "%i bytes of %i bytes (%i%%)".
    static wxString BytesText(int done, int total, int permille);
    // "%02i:%02i"; the minutes are not limited to 59.
    static wxString ClockText(int seconds);

  private:
    int m_currentStep = -1;
    int64_t m_startTime = 0;
    int64_t m_lastEventTime = 0;
    int m_lastOverallCount = 0;
};
