#pragma once
// The session's questions as every window of the program asks them: the
// trust questions in their own dialogs, notices with OK, and Yes/No
// questions with the default the question names. Questions that need a
// window's own state (a login it keeps, its error dialog) stay with it.
#include "engine/session/SessionQuestion.h"

#include <wx/string.h>

class wxWindow;

// The message box style of a prompt's icon.
long IconStyle(CUserPrompt::EIcon icon);

// Modal, on the user-interface thread. caption: the window's title for
// questions without one of their own.
CAnswer AskInWindow(wxWindow* parent, const CQuestion& question, const wxString& caption);
