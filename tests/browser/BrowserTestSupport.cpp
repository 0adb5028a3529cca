#include "BrowserTestSupport.h"

#include "../wizard/ReportingTestSupport.h"
#include "support/gui/EventPump.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace browser_test
{

CFTPBrowserThreadManager::LogFunction LogLines::Sink()
{
    return [this](const wxString& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(text.ToStdString());
    };
}

bool LogLines::Contains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::string& line : m_lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

int RunModal(CFTPBrowserDlg& dialog, const std::function<void(CFTPBrowserDlg&)>& script)
{
    dialog.CallAfter([&dialog, script] {
        script(dialog);
        if (dialog.IsModal())
            dialog.EndModal(wxID_ABORT);
    });
    return dialog.ShowModal();
}

bool WaitUntilBrowsing(CFTPBrowserDlg& dialog, int timeoutMs)
{
    return reporting_test::Pump(timeoutMs, [&dialog] {
        return dialog.IsConnected() && dialog.IsPopulated(dialog.GetTree()->GetRootItem());
    });
}

wxTreeItemId FindChild(wxTreeCtrl* tree, const wxTreeItemId& parent, const wxString& label)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        if (tree->GetItemText(child) == label)
            return child;
    }
    return wxTreeItemId();
}

void ClickItem(wxTreeCtrl* tree, const wxTreeItemId& item, bool doubleClick)
{
    tree->EnsureVisible(item);
    reporting_test::Pump(100);
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(item, rect, true));
    const wxPoint point = tree->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    wxUIActionSimulator mouse;
    mouse.MouseMove(point);
    reporting_test::Pump(50);
    if (doubleClick)
        mouse.MouseDblClick();
    else
        mouse.MouseClick();
    reporting_test::Pump(200);
}

WhenOnTop::WhenOnTop(const std::function<bool(wxDialog*)>& matches,
                     const std::function<void(wxDialog*)>& action)
    : m_matches(matches), m_action(action), m_timer(this)
{
    Bind(wxEVT_TIMER, &WhenOnTop::OnTimer, this);
    m_timer.Start(50);
}

WhenOnTop::~WhenOnTop()
{
    m_timer.Stop();
}

void WhenOnTop::OnTimer(wxTimerEvent&)
{
    if (m_done)
        return;
    wxDialog* top = tessaly_test::TopModalDialog();
    if (!top || !m_matches(top)) {
        m_ticks = 0;
        return;
    }
    // Mapped and drawn before it is worked.
    if (++m_ticks < 4)
        return;
    m_done = true;
    m_timer.Stop();
    m_action(top);
}

} // namespace browser_test
