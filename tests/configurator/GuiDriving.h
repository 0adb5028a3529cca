#pragma once
// Working the tool's windows as a person does, through the X server: the
// mouse on a control, keys typed, and modal windows answered once they are
// on screen.
#include "support/gui/EventPump.h"

#include <functional>
#include <string>
#include <wx/string.h>

class wxDialog;
class wxWindow;

namespace configurator_test
{

using tessaly_test::HandlePendingEvents;
using tessaly_test::WaitFor;

// A left click (double with twice) in the middle of window, or at (x, y)
// inside it.
void Click(wxWindow* window);
void ClickAt(wxWindow* window, int x, int y, bool twice = false);
// Text typed on the keyboard into the focused control.
void Type(const wxString& text);
void Key(int keyCode, int modifiers = 0);

// The next modal dialog of kind T that appears is handed to act once it is
// on screen (act runs inside the dialog's own loop). Stops watching when
// it has acted or when the object goes away.
class ModalAnswer
{
  public:
    ModalAnswer(std::function<bool(wxDialog*)> isWanted, std::function<void(wxDialog*)> act);
    ~ModalAnswer();
    bool Done() const;

  private:
    class Impl;
    Impl* m_impl;
};

// A PNG of the whole screen into the folder TESSALY_SCREENSHOTS names, when set.
void Screenshot(const std::string& name);

} // namespace configurator_test
