#pragma once
// The configuration file editor: one file's text in a styled text control,
// highlighted by the file's extension (JSON, or PHP mixed with HTML for
// everything else, with line numbers and folding). Modal; the text lives
// only in the control.
#include <wx/dialog.h>

class kdrSTC;
class wxStyledTextEvent;

class CEditor : public wxDialog
{
  public:
    enum {
        ID_EDITOR = 10069,
        ID_STC = 10070,
        ID_OK = 10071,
        ID_CANCEL = 10072,
    };
    // The highlighting set-ups.
    enum EHighlighting { HIGHLIGHT_JSON, HIGHLIGHT_PHP };

    CEditor(wxWindow* parent, wxWindowID id = ID_EDITOR, const wxString& title = _("Editor"),
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(800, 500),
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);

    // Highlighting for extension, then the text.
    void LoadText(const wxString& text, const wxString& extension);
    wxString GetText() const;
    kdrSTC* GetControl() const { return m_stc; }

    // The set-up an extension gets (compared in lower case).
    static EHighlighting HighlightingFor(const wxString& extension);

    // Looks for text after the caret, then from the top; selects it.
    bool FindNext(const wxString& text);

  private:
    void SetupHighlighting(const wxString& extension);
    void SetupJson();
    void SetupPhp();
    void OnMarginClick(wxStyledTextEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnKey(wxKeyEvent& event);
    void AskFind();

    kdrSTC* m_stc = nullptr;
    bool m_marginClickBound = false;
    wxString m_lastFind;
};
