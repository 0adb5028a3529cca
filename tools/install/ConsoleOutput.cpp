/*
 * Keeps the latest task, file, status, gauge, speed and remaining time and renders them as one
 * progress line on standard error, redrawn in place with a carriage return and
 * erase-to-end-of-line (BAR), or as timestamped plain lines (LINES). Every message goes through
 * PrintAbove, which erases the bar, prints the text after CommandLineWording and redraws the bar
 * below it, so messages and bar never mix. Unforced redraws are throttled to one per
 * kRedrawInterval, and a set status takes the place of task and file on the bar.
 */
#include "ConsoleOutput.h"

#include "CommandLineWording.h"
#include "engine/flows/ActionsProgress.h"

#include <cstdio>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

// Redraws of the progress line are limited to this rate.
const std::chrono::milliseconds kRedrawInterval(100);
const int kDefaultWidth = 80;
const int kGaugeWidth = 20;

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Cuts text to width characters (UTF-8 aware), marking the cut with "...".
std::string Fit(const std::string& text, size_t width)
{
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so a two-byte letter
    // counts once.
    size_t characters = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++characters;
    }
    if (characters <= width)
        return text;
    // Too narrow for text plus the marker: only dots, e.g. width 2 gives "..".
    if (width <= 3)
        return std::string(width, '.');
    std::string out;
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            // Breaks only at a lead byte, so a multi-byte character is never split; width 10 keeps
            // 7 characters then "...".
            if (kept == width - 3)
                break;
            ++kept;
        }
        out += text[i];
    }
    return out + "...";
}

std::string WithoutDigits(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c < '0' || c > '9')
            out += c;
    }
    return out;
}

// Milliseconds too: a plain log is also where the steps' times are read.
std::string Timestamp()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char buffer[32];
    strftime(buffer, sizeof(buffer), "%H:%M:%S", &local);
    char milliseconds[16];
    // Nanoseconds divided by a million give 000 to 999.
    snprintf(milliseconds, sizeof(milliseconds), ".%03ld", now.tv_nsec / 1000000);
    return std::string(buffer) + milliseconds;
}

} // namespace

CConsoleOutput::CConsoleOutput(EProgressStyle style) : m_style(style)
{
    // AUTO is resolved once: BAR when standard error is a terminal, else LINES.
    if (m_style == EProgressStyle::AUTO)
        m_style = isatty(STDERR_FILENO) ? EProgressStyle::BAR : EProgressStyle::LINES;
}

CConsoleOutput::~CConsoleOutput()
{
    Clear();
}

int CConsoleOutput::TerminalWidth() const
{
    struct winsize size;
    // A failing ioctl (standard error not a terminal) or a width of 20 columns or fewer falls back
    // to 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return kDefaultWidth;
}

std::string CConsoleOutput::FormatBar(const std::string& task, const std::string& file, int permille,
                                      const std::string& speed, const std::string& remaining, int width)
{
    std::string gauge;
    if (permille >= 0) {
        // Example: permille 455 fills 455*20/1000 = 9 cells and shows " 45%"; above 1000 the cells
        // are capped at 20. A negative permille leaves the gauge out.
        int filled = permille * kGaugeWidth / 1000;
        if (filled > kGaugeWidth)
            filled = kGaugeWidth;
        char percent[16];
        snprintf(percent, sizeof(percent), "%3d%%", permille / 10);
        gauge = "[" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(kGaugeWidth - filled), '.') + "] " + percent + " ";
    }
    std::string tail;
    if (!speed.empty())
        tail += "  " + speed;
    if (!remaining.empty())
        tail += "  " + remaining;
    std::string middle = task;
    if (!file.empty())
        middle += middle.empty() ? file : ": " + file;
    // The gauge is 28 bytes, so width 80 with a 24-byte tail leaves 27 for task and file; below 10
    // the tail is dropped and gauge and text are cut together to width-1.
    const int room = width - 1 - static_cast<int>(gauge.size()) - static_cast<int>(tail.size());
    if (room < 10)
        return Fit(gauge + middle, static_cast<size_t>(width - 1));
    return gauge + Fit(middle, static_cast<size_t>(room)) + tail;
}

void CConsoleOutput::Redraw(bool force)
{
    if (m_style != EProgressStyle::BAR)
        return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    std::string task = m_task;
    std::string file = m_file;
    // A status replaces the task and hides the file.
    if (!m_status.empty()) {
        task = m_status;
        file.clear();
    }
    const std::string line = FormatBar(task, file, m_permille, m_speed, m_remaining, TerminalWidth());
    fprintf(stderr, "\r%s\033[K", line.c_str());
    fflush(stderr);
    m_lineShown = true;
}

void CConsoleOutput::Clear()
{
    // Only a bar that is on screen is erased.
    if (m_style == EProgressStyle::BAR && m_lineShown) {
        fprintf(stderr, "\r\033[K");
        fflush(stderr);
        m_lineShown = false;
    }
}

void CConsoleOutput::PrintAbove(FILE* stream, const std::string& prefix, const wxString& text)
{
    Clear();
    // Pending standard output is flushed first so it cannot appear after text written to standard
    // error.
    fflush(stdout);
    std::string body = Utf8(CommandLineWording(text));
    // Trailing newlines are dropped since exactly one is added below.
    while (!body.empty() && body.back() == '\n')
        body.pop_back();
    if (m_style == EProgressStyle::LINES)
        fprintf(stream, "[%s] %s%s\n", Timestamp().c_str(), prefix.c_str(), body.c_str());
    else
        fprintf(stream, "%s%s\n", prefix.c_str(), body.c_str());
    fflush(stream);
    // The bar reappears under the message at once.
    Redraw(true);
}

void CConsoleOutput::Status(const wxString& text)
{
    const std::string status = Utf8(text);
    if (status == m_status)
        return;
    // A plain log gets one line per kind of status, not one per count
    // ("step 1 of 23", "step 2 of 23", ...).
    const bool sameKind = WithoutDigits(status) == WithoutDigits(m_status);
    // The status is stored and shown on the bar even when LINES prints nothing for it; an empty
    // status is never printed.
    m_status = status;
    if (m_style == EProgressStyle::LINES && !status.empty() && !sameKind)
        PrintAbove(stdout, "", text);
    Redraw(true);
}

void CConsoleOutput::Task(const wxString& task)
{
    const std::string text = Utf8(task);
    // Any status ends here, even when the task is unchanged and nothing else is reset.
    m_status.clear();
    if (text == m_task)
        return;
    m_task = text;
    m_file.clear();
    m_speed.clear();
    m_remaining.clear();
    // -1 means no gauge yet and no tenth printed yet for this step.
    m_permille = -1;
    m_lastTenth = -1;
    m_lastItemShown = false;
    if (m_style == EProgressStyle::LINES)
        PrintAbove(stdout, "", task);
    Redraw(true);
}

void CConsoleOutput::File(const wxString& file)
{
    m_file = Utf8(file);
    if (m_style == EProgressStyle::LINES && !m_file.empty())
        PrintAbove(stdout, "  ", file);
    Redraw(false);
}

void CConsoleOutput::Progress(int step, const CProgressView& view, int index, int count)
{
    // Time-only updates touch the bar just when the transfer is stalled, where the remaining text
    // replaces the speed; LINES prints nothing for them.
    if (view.timesOnly) {
        if (view.stalled) {
            m_remaining = Utf8(view.remainingText);
            m_speed.clear();
        }
        Redraw(false);
        return;
    }
    if (view.setGauges)
        m_permille = view.overallPermille;
    if (view.showFileName) {
        m_file = Utf8(view.fileName);
        if (view.showFileLabel && count > 0)
            m_file = Utf8(view.fileLabel) + " " + m_file;
    }
    m_speed = Utf8(view.speedText);
    m_remaining = Utf8(view.remainingText);
    // A remaining text starting with a digit, e.g. "2 min", becomes "remaining 2 min".
    if (!m_remaining.empty() && m_remaining[0] >= '0' && m_remaining[0] <= '9')
        m_remaining = "remaining " + m_remaining;
    // The last item is always shown, so that the counts end at the total
    // even when the bytes reached it earlier (empty files at the end).
    const bool reachedLast = view.showFileLabel && count > 0 && index >= count && !m_lastItemShown;
    if (reachedLast)
        m_lastItemShown = true;
    if (m_style == EProgressStyle::LINES && view.setGauges) {
        // LINES prints one line per tenth of the gauge: permille 300 to 399 share tenth 3, so a
        // step prints at most eleven lines plus the last item, e.g. "  45% (3/7) 1 MB/s, remaining
        // 2 min", with the index capped at count.
        int tenth = view.overallPermille / 100;
        if (tenth != m_lastTenth || reachedLast) {
            m_lastTenth = tenth;
            std::string line = "  " + std::to_string(view.overallPermille / 10) + "%";
            if (view.showFileLabel && count > 0)
                line +=
                    " (" + std::to_string(index > count ? count : index) + "/" + std::to_string(count) + ")";
            if (!m_speed.empty())
                line += " " + m_speed;
            if (!m_remaining.empty())
                line += ", " + m_remaining;
            PrintAbove(stdout, "", wxString::FromUTF8(line));
        }
    }
    // Forced only for the last item, so the final count is not lost to the throttle.
    Redraw(reachedLast);
}

void CConsoleOutput::Info(const wxString& text)
{
    // NONE drops information only; warnings and errors still print.
    if (m_style == EProgressStyle::NONE)
        return;
    PrintAbove(stdout, "", text);
}

void CConsoleOutput::Warning(const wxString& text)
{
    PrintAbove(stderr, "warning: ", text);
}

void CConsoleOutput::Error(const wxString& text)
{
    PrintAbove(stderr, "error: ", text);
}
