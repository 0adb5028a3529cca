#pragma once
// Working the reporting dialogs as a person does: a script of actions on the
// modal dialogs a call shows, run inside their modal loops as each appears;
// message boxes answered without being shown and remembered; typing, keys
// and clicks through the X server.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

class wxTextCtrl;

namespace reporting_test
{

class ModalScript : public wxEvtHandler
{
  public:
    ModalScript();
    ~ModalScript() override;

    // The next action, for the next modal dialog of class T on top. A dialog
    // that gets no action in time is closed with Cancel and fails the test.
    template <class T, class F> void Then(F action)
    {
        m_steps.push_back([action](wxDialog& dialog) {
            T* typed = dynamic_cast<T*>(&dialog);
            if (!typed)
                return false;
            action(*typed);
            return true;
        });
    }
    size_t StepsLeft() const { return m_steps.size(); }

  private:
    void OnTimer(wxTimerEvent& event);

    std::deque<std::function<bool(wxDialog&)>> m_steps;
    wxTimer m_timer;
    bool m_acting = false;
    wxDialog* m_top = nullptr;
    int m_ticksOnTop = 0;
};

// Answers every message box with OK (or the queued answers) and keeps what
// it said; other dialogs are shown as usual.
class MessageBoxes : public wxModalDialogHook
{
  public:
    struct Box {
        wxString message;
        wxString caption;
        long style;
    };
    MessageBoxes() { Register(); }
    ~MessageBoxes() override { Unregister(); }

    std::vector<Box> shown;
    std::deque<int> answers;

  protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// Handles events for about milliseconds, or until done answers true.
bool Pump(int milliseconds, const std::function<bool()>& done = nullptr);
// A click with the mouse in the middle of window.
void Click(wxWindow* window);
// Replaces the field's text by typing text into it.
void Type(wxTextCtrl* field, const std::string& text);
// A key pressed while window has the focus.
void Key(wxWindow* window, int keyCode);
// Every text field comes right after the label that names it.
void ExpectFieldsLabelled(wxWindow* dialog);
// A PNG of the screen in $TESSALY_SCREENSHOTS, when set.
void Screenshot(const std::string& name);

} // namespace reporting_test
