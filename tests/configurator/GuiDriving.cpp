/*
 * Drives the tool's windows through wxUIActionSimulator, the way a person would. After each mouse
 * or key action, pending events are pumped, so the window has reacted before the next step runs.
 * ModalAnswer polls the top-level windows on a 50 ms timer, which keeps firing inside a modal
 * dialog's own loop. It hands the first wanted modal dialog that is on screen to its callback, and
 * does so once. Screenshot calls ImageMagick's import for the root window, and only when
 * TESSALY_SCREENSHOTS names a folder.
 */
#include "GuiDriving.h"

#include <chrono>
#include <cstdlib>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace configurator_test
{

void ClickAt(wxWindow* window, int x, int y, bool twice)
{
    wxUIActionSimulator sim;
    // The pointer is moved and events are pumped before the press, so the window sees the pointer
    // arrive before it gets the click.
    sim.MouseMove(window->ClientToScreen(wxPoint(x, y)));
    HandlePendingEvents();
    if (twice)
        sim.MouseDblClick();
    else
        sim.MouseClick();
    HandlePendingEvents();
}

void Click(wxWindow* window)
{
    // Aims at the centre of the client area; for example, an 80×20 client is clicked at (40, 10).
    const wxSize size = window->GetClientSize();
    ClickAt(window, size.x / 2, size.y / 2);
}

void Type(const wxString& text)
{
    wxUIActionSimulator sim;
    sim.Text(text.utf8_str());
    HandlePendingEvents();
}

void Key(int keyCode, int modifiers)
{
    wxUIActionSimulator sim;
    sim.Char(keyCode, modifiers);
    HandlePendingEvents();
}

class ModalAnswer::Impl : public wxTimer
{
  public:
    Impl(std::function<bool(wxDialog*)> isWanted, std::function<void(wxDialog*)> act)
        : m_isWanted(std::move(isWanted)), m_act(std::move(act))
    {
        // A repeating 50 ms timer, so the check keeps running until a wanted dialog is found or
        // the object is destroyed.
        Start(50);
    }
    void Notify() override
    {
        // m_acting is set before act runs, because act pumps events. A notification delivered
        // meanwhile then cannot hand over a second dialog. After m_done, nothing more is ever
        // answered.
        if (m_done || m_acting)
            return;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (!dialog || !dialog->IsModal() || !dialog->IsShownOnScreen() || !m_isWanted(dialog))
                continue;
            m_acting = true;
            Stop();
            // Once it has drawn itself, as a person sees it.
            wxMilliSleep(200);
            HandlePendingEvents();
            m_act(dialog);
            m_done = true;
            return;
        }
    }
    bool m_done = false;
    bool m_acting = false;

  private:
    std::function<bool(wxDialog*)> m_isWanted;
    std::function<void(wxDialog*)> m_act;
};

ModalAnswer::ModalAnswer(std::function<bool(wxDialog*)> isWanted, std::function<void(wxDialog*)> act)
    : m_impl(new Impl(std::move(isWanted), std::move(act)))
{
}

ModalAnswer::~ModalAnswer()
{
    // The timer is stopped before the delete, so no notification can reach a freed object.
    m_impl->Stop();
    delete m_impl;
}

bool ModalAnswer::Done() const
{
    return m_impl->m_done;
}

void Screenshot(const std::string& name)
{
    const char* folder = getenv("TESSALY_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    HandlePendingEvents();
    // The pause lets windows finish drawing. A failed capture is only printed, and the test goes
    // on.
    wxMilliSleep(300);
    HandlePendingEvents();
    const std::string command = "import -window root '" + std::string(folder) + "/" + name + ".png'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "screenshot %s failed\n", name.c_str());
}

} // namespace configurator_test
