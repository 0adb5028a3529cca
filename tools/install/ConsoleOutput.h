#pragma once
// What the unattended installer shows while it works. On a terminal one
// progress line (task, file, gauge, speed, remaining time) is redrawn in
// place and other messages are printed above it; elsewhere every change is
// a plain line, so a CI log reads like the installation log.
//
// Main thread only.
#include "InstallOptions.h"

#include <chrono>
#include <string>
#include <wx/string.h>

struct CProgressView;

class CConsoleOutput
{
  public:
    explicit CConsoleOutput(EProgressStyle style);
    ~CConsoleOutput();

    EProgressStyle Style() const { return m_style; }

    // A status of a test ("Please wait: ..."); empty clears it.
    void Status(const wxString& text);
    // The task of the current step and the file or phase within it.
    void Task(const wxString& task);
    void File(const wxString& file);
    void Progress(int step, const CProgressView& view, int index, int count);
    // A line of its own: information on standard output, problems on
    // standard error.
    void Info(const wxString& text);
    void Warning(const wxString& text);
    void Error(const wxString& text);
    // Removes the progress line, e.g. before the program ends.
    void Clear();

    // The progress line for a given terminal width (for tests).
    static std::string FormatBar(const std::string& task, const std::string& file, int permille,
                                 const std::string& speed, const std::string& remaining, int width);

  private:
    void Redraw(bool force);
    void PrintAbove(FILE* stream, const std::string& prefix, const wxString& text);
    int TerminalWidth() const;

    EProgressStyle m_style;
    std::string m_status;
    std::string m_task;
    std::string m_file;
    std::string m_speed;
    std::string m_remaining;
    int m_permille = -1;
    int m_lastTenth = -1;
    // The step's last item was shown (its count equals the total).
    bool m_lastItemShown = false;
    bool m_lineShown = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};
