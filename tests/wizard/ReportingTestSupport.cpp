/*
 * Helpers for GUI tests that work the reporting dialogs through the real event loop. ModalScript
 * polls the top modal dialog on a timer and, once that dialog has stayed on top for a few ticks,
 * runs the next queued step from inside its modal loop. MessageBoxes hooks every modal dialog,
 * records each message box and answers it from a queue without showing it. Pump, Click, Type and
 * Key drive events and simulated input, waiting on conditions between steps.
 */
#include "ReportingTestSupport.h"

#include "support/gui/EventPump.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace reporting_test
{

namespace
{

// With 50 ms ticks, a dialog settles after about 150 ms and is cancelled after about 10 s without
// an action.
const int kTickMs = 50;
// A dialog must be on top this long before it is acted on (mapped, drawn).
const int kSettleTicks = 3;
// ... and gets no more than this to receive its action.
const int kGiveUpTicks = 200;

} // namespace

// Passing this as owner sends the timer's events to this handler, so the script runs from
// construction on.
ModalScript::ModalScript() : m_timer(this)
{
    Bind(wxEVT_TIMER, &ModalScript::OnTimer, this);
    m_timer.Start(kTickMs);
}

ModalScript::~ModalScript()
{
    m_timer.Stop();
    // Steps still queued mean the test expected dialogs that never appeared.
    EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " dialog(s) expected but not shown";
}

void ModalScript::OnTimer(wxTimerEvent&)
{
    // A step may show its own modal dialog, whose nested loop fires this timer again; this guard
    // keeps the next step from starting before the current one returns.
    if (m_acting)
        return;
    wxDialog* top = tessaly_test::TopModalDialog();
    // Any change of the top dialog, including to none, restarts the settle count.
    if (top != m_top) {
        m_top = top;
        m_ticksOnTop = 0;
    }
    if (!top)
        return;
    ++m_ticksOnTop;
    if (m_ticksOnTop < kSettleTicks)
        return;
    if (!m_steps.empty()) {
        m_acting = true;
        // A step returns false when the dialog is not of its class; it then stays queued and the
        // give-up count keeps running.
        const bool acted = m_steps.front()(*top);
        m_acting = false;
        if (acted) {
            m_steps.pop_front();
            m_ticksOnTop = 0;
            return;
        }
    }
    // Ending with Cancel keeps a dialog nobody expected from hanging the test.
    if (m_ticksOnTop > kGiveUpTicks) {
        ADD_FAILURE() << "a dialog (" << typeid(*top).name() << ", \"" << top->GetTitle()
                      << "\") stayed without an action; closed with Cancel";
        top->EndModal(wxID_CANCEL);
    }
}

int MessageBoxes::Enter(wxDialog* dialog)
{
    // Returning wxID_NONE lets the hook show a dialog that is not a message box as usual.
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    if (!box)
        return wxID_NONE;
    shown.push_back({box->GetMessage(), box->GetTitle(), box->GetMessageDialogStyle()});
    if (answers.empty())
        return wxID_OK;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

// Returns true once done holds; without done, returns true after the time; with done, returns
// false on timeout.
bool Pump(int milliseconds, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        wxTheApp->Yield(true);
        if (done && done())
            return true;
        // done is checked before the deadline, so a condition met on the last pass still counts.
        if (std::chrono::steady_clock::now() > end)
            return !done;
        wxMilliSleep(10);
    }
}

void Click(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    wxUIActionSimulator mouse;
    // For a rect at (100, 200) of size 80x20, the pointer goes to (140, 210).
    mouse.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
    Pump(50);
    mouse.MouseClick();
    Pump(100);
}

void Type(wxTextCtrl* field, const std::string& text)
{
    Click(field);
    field->SetFocus();
    // Selecting all makes the typed text replace the old contents.
    field->SelectAll();
    // Simulated keys go to the focused window, so the code waits for focus; a timeout shows up in
    // the check below.
    Pump(1000, [field] { return wxWindow::FindFocus() == field; });
    wxUIActionSimulator keyboard;
    keyboard.Text(text.c_str());
    EXPECT_TRUE(Pump(3000, [&] { return field->GetValue() == wxString::FromUTF8(text); }))
        << "typed \"" << text << "\", the field shows \"" << field->GetValue() << "\"";
}

void Key(wxWindow* window, int keyCode)
{
    window->SetFocus();
    Pump(1000, [window] { return wxWindow::FindFocus() == window; });
    wxUIActionSimulator keyboard;
    keyboard.Char(keyCode);
    Pump(200);
}

void ExpectFieldsLabelled(wxWindow* dialog)
{
    for (wxWindow* child : dialog->GetChildren()) {
        // Recursing first also checks fields on nested panels.
        ExpectFieldsLabelled(child);
        if (!dynamic_cast<wxTextCtrl*>(child))
            continue;
        auto* label = dynamic_cast<wxStaticText*>(child->GetPrevSibling());
        EXPECT_TRUE(label != nullptr) << "field " << child->GetId() << " has no label before it";
        if (label)
            EXPECT_FALSE(label->GetLabelText().empty());
    }
}

void Screenshot(const std::string& name)
{
    const char* folder = getenv("TESSALY_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    // Lets pending paints finish before the capture.
    Pump(200);
    const std::string command = "import -window root '" + std::string(folder) + "/" + name + ".png'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "screenshot %s failed\n", name.c_str());
}

} // namespace reporting_test
