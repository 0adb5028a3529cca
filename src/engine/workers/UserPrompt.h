#pragma once
// Modal questions a task needs answered by a person. The wizard shows them
// as message boxes on the user-interface thread while the worker waits; the
// unattended installer answers from its options or its terminal; tests
// answer in code.
#include <wx/string.h>

class CUserPrompt
{
  public:
    virtual ~CUserPrompt() = default;

    enum EIcon { ICON_NONE, ICON_INFORMATION, ICON_WARNING, ICON_ERROR, ICON_QUESTION };

    // Yes/No question; true for Yes.
    virtual bool AskYesNo(const wxString& caption, const wxString& text, EIcon icon) = 0;
    // A notice with an OK button.
    virtual void Tell(const wxString& caption, const wxString& text, EIcon icon) = 0;
    // The loader step found a loader on the server: download the latest
    // anyway? Its own kind, so that a front end can answer it from a setting.
    virtual bool AskNewerLoader(const wxString& caption, const wxString& text)
    {
        return AskYesNo(caption, text, ICON_INFORMATION);
    }
};

// The prompt that workers' questions go to: the wizard or the unattended
// runner sets it before starting tasks. Without one every question is
// answered No and notices go nowhere.
void SetUserPrompt(CUserPrompt* prompt);
CUserPrompt& GetUserPrompt();
