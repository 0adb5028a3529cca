/*
 * Implements the nesting busy cursor with a counter that every instance shares. The instance whose
 * Start lifts the counter from zero saves its windows' cursors and shows the busy cursor on them.
 */
#include "reporting/StoppableBusyCursor.h"

#include <wx/window.h>

namespace
{

int g_busyCount = 0;

} // namespace

CStoppableBusyCursor::CStoppableBusyCursor(std::vector<wxWindow*> windows) : m_windows(std::move(windows)) {}

CStoppableBusyCursor::~CStoppableBusyCursor() = default;

int CStoppableBusyCursor::Count()
{
    return g_busyCount;
}

void CStoppableBusyCursor::Start()
{
    if (g_busyCount++ > 0)
        return;
    m_saved.clear();
    for (wxWindow* window : m_windows) {
        m_saved.push_back(window->GetCursor());
        window->SetCursor(wxCursor(wxCURSOR_WAIT));
    }
}

void CStoppableBusyCursor::Stop()
{
    if (g_busyCount == 0)
        return;
    if (--g_busyCount > 0)
        return;
    // Restores pairwise only as far as both lists reach, so windows past the saved cursors are
    // left as they are.
    for (size_t i = 0; i < m_windows.size() && i < m_saved.size(); ++i)
        m_windows[i]->SetCursor(m_saved[i]);
    m_saved.clear();
}
