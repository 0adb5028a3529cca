/*
 * A modal editor for one configuration file, built around a kdrSTC styled text control with OK and
 * Cancel buttons. LoadText chooses the highlighting from the extension, loads the text, clears the
 * undo history and styles the text either at once or in idle time. Ctrl+F and F3 drive FindNext,
 * which searches forward from the selection and wraps once to the top. m_lastFind keeps the last
 * search between calls. A caller reads GetText after ShowModal returns wxID_OK.
 */
#include "configurator/Editor.h"

#include "configurator/kdrSTC.h"
#include "resources/ProgramIcon.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

namespace
{

// Keyword set 4 of the HTML lexer is the PHP one.
const int kPhpKeywordSet = 4;
// The keyword list given to keyword set kPhpKeywordSet in SetupPhp.
const char kPhpKeywords[] =
    "and or xor __FILE__ exception __LINE__ array() true false <?php ?> as break case class const continue "
    "declare default die() do echo() else elseif empty() enddeclare endfor endforeach endif endswitch "
    "endwhile eval() exit() extends for foreach function global if include() include_once() isset() list() "
    "new print() require() require_once() return() static switch unset()   use var while __FUNCTION__ "
    "__CLASS__ __METHOD__ final php_user_filter interface implements extends public private protected "
    "abstract clone try catch throw cfunction old_function this @";

// The fold margin is index 1; margin 0 holds the line numbers.
const int kFoldMargin = 1;
// The mask given to the fold margin through SetMarginMask.
const int kFoldMask = static_cast<int>(0xFE000000);
const int kFoldFlags = 4 | 16; // a line above and below each folded header

// Above this size the text is styled as it scrolls into view and in idle
// time, not all at once: a multi-megabyte file would hold the window for
// seconds.
const int kColouriseAtOnceBytes = 512 * 1024;

} // namespace

CEditor::CEditor(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    UseProgramIcon(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The control's small initial size is only a minimum. Proportion 1 in the sizer gives it all
    // the free space.
    m_stc = new kdrSTC(this, ID_STC, wxDefaultPosition, wxSize(100, 50));
    column->Add(m_stc, 1, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, ID_OK, _("OK"));
    row->Add(ok, 0, wxALL, 5);
    row->Add(new wxButton(this, ID_CANCEL, _("Cancel")), 0, wxALL, 5);
    column->Add(row, 0, wxALIGN_RIGHT);
    SetSizer(column);

    m_stc->StyleSetFont(wxSTC_STYLE_DEFAULT, wxSystemSettings::GetFont(wxSYS_ANSI_FIXED_FONT));
    // The scroll width starts small, and tracking widens it as longer lines are drawn.
    m_stc->SetScrollWidth(10);
    m_stc->SetScrollWidthTracking(true);
    m_stc->SetName("stcwindow");

    Bind(wxEVT_BUTTON, &CEditor::OnOK, this, ID_OK);
    Bind(wxEVT_BUTTON, &CEditor::OnCancel, this, ID_CANCEL);
    m_stc->Bind(wxEVT_KEY_DOWN, &CEditor::OnKey, this);
    // Escape acts as the Cancel button.
    SetEscapeId(ID_CANCEL);

    // The minimum size is set first so that the requested size is applied within it.
    SetMinSize(wxSize(700, 500));
    SetSize(size);
    Centre();
    ok->SetFocus();
}

CEditor::EHighlighting CEditor::HighlightingFor(const wxString& extension)
{
    // Only "json", in any case, gets JSON. For example, "JSON" gives HIGHLIGHT_JSON, while "php",
    // "ini" or an empty extension give HIGHLIGHT_PHP.
    return extension.Lower() == "json" ? HIGHLIGHT_JSON : HIGHLIGHT_PHP;
}

void CEditor::LoadText(const wxString& text, const wxString& extension)
{
    // Highlighting is set before the text so the lexer styles the new content.
    SetupHighlighting(extension);
    m_stc->SetText(text);
    // Clearing the undo buffer stops Undo from taking the control back to an empty document.
    m_stc->EmptyUndoBuffer();
    const int length = m_stc->GetTextLength();
    // For example, a 100 KB file is styled in one go, while a 600 KB file is left to idle styling.
    if (length <= kColouriseAtOnceBytes) {
        m_stc->Colourise(0, length);
        return;
    }
    m_stc->SetIdleStyling(wxSTC_IDLESTYLING_ALL);
}

wxString CEditor::GetText() const
{
    return m_stc->GetText();
}

void CEditor::SetupHighlighting(const wxString& extension)
{
    // StyleClearAll resets every style to the default, so colours from an earlier set-up do not
    // remain.
    m_stc->StyleClearAll();
    if (HighlightingFor(extension) == HIGHLIGHT_JSON)
        SetupJson();
    else
        SetupPhp();
}

// YAML is a superset of JSON, so its lexer reads JSON files well enough.
void CEditor::SetupJson()
{
    m_stc->SetLexer(wxSTC_LEX_YAML);
    m_stc->StyleSetForeground(wxSTC_YAML_IDENTIFIER, wxColour(0, 0, 255));
    m_stc->StyleSetForeground(wxSTC_YAML_KEYWORD, wxColour(255, 0, 0));
    m_stc->StyleSetForeground(wxSTC_YAML_REFERENCE, wxColour(255, 0, 255));
    m_stc->StyleSetForeground(wxSTC_YAML_DOCUMENT, wxColour(255, 255, 0));
    m_stc->StyleSetForeground(wxSTC_YAML_TEXT, wxColour(0, 255, 0));
    m_stc->StyleSetForeground(wxSTC_YAML_ERROR, wxColour(255, 255, 255));
    m_stc->StyleSetBackground(wxSTC_YAML_ERROR, wxColour(170, 0, 0));
}

void CEditor::SetupPhp()
{
    // The HTML lexer handles PHP embedded in HTML.
    m_stc->SetLexer(wxSTC_LEX_HTML);
    const wxColour string(153, 52, 30);
    const wxColour variable(40, 0, 180);
    const wxColour comment(94, 173, 88);
    m_stc->StyleSetForeground(wxSTC_HPHP_HSTRING, string);
    m_stc->StyleSetForeground(wxSTC_HPHP_SIMPLESTRING, string);
    m_stc->StyleSetForeground(wxSTC_HPHP_WORD, wxColour(210, 40, 0));
    m_stc->StyleSetForeground(wxSTC_HPHP_NUMBER, wxColour(119, 0, 179));
    m_stc->StyleSetForeground(wxSTC_HPHP_VARIABLE, variable);
    m_stc->StyleSetForeground(wxSTC_HPHP_COMMENT, comment);
    m_stc->StyleSetForeground(wxSTC_HPHP_COMMENTLINE, comment);
    m_stc->StyleSetForeground(wxSTC_HPHP_HSTRING_VARIABLE, variable);
    m_stc->SetKeyWords(kPhpKeywordSet, kPhpKeywords);

    m_stc->SetMarginType(0, wxSTC_MARGIN_NUMBER);
    m_stc->SetMarginWidth(0, 50);
    m_stc->StyleSetForeground(wxSTC_STYLE_LINENUMBER, wxColour(75, 75, 75));
    m_stc->StyleSetBackground(wxSTC_STYLE_LINENUMBER, wxColour(220, 220, 220));

    // The guard keeps the margin handler to one binding, however many times SetupPhp runs for this
    // editor.
    if (!m_marginClickBound) {
        m_stc->Bind(wxEVT_STC_MARGINCLICK, &CEditor::OnMarginClick, this);
        m_marginClickBound = true;
    }

    m_stc->SetMarginType(kFoldMargin, wxSTC_MARGIN_SYMBOL);
    m_stc->SetMarginMask(kFoldMargin, kFoldMask);
    m_stc->StyleSetBackground(wxSTC_H_TAG, wxColour(200, 200, 200));
    m_stc->SetMarginSensitive(kFoldMargin, true);

    // These lexer properties turn on folding, including folding of comments and HTML.
    for (const char* property : {"fold", "fold.comment", "fold.compact", "fold.html"})
        m_stc->SetProperty(property, "1");
    m_stc->SetFoldFlags(kFoldFlags);

    m_stc->SetMarginType(kFoldMargin, wxSTC_MARGIN_SYMBOL);
    m_stc->SetMarginWidth(kFoldMargin, 16);
    m_stc->SetMarginSensitive(kFoldMargin, true);
    m_stc->SetMarginMask(kFoldMargin, kFoldMask);
    const wxColour grey(200, 200, 200);
    m_stc->SetFoldMarginColour(true, grey);
    m_stc->SetFoldMarginHiColour(true, grey);

    const wxColour fore(200, 200, 200);
    const wxColour back(100, 100, 100);
    // Each fold marker number is given a box-tree symbol, and all of them share the same colours.
    const std::pair<int, int> markers[] = {
        {wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_BOXMINUS},
        {wxSTC_MARKNUM_FOLDER, wxSTC_MARK_BOXPLUS},
        {wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_VLINE},
        {wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_LCORNER},
        {wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_BOXPLUSCONNECTED},
        {wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_BOXMINUSCONNECTED},
        {wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_TCORNER},
    };
    for (const auto& marker : markers)
        m_stc->MarkerDefine(marker.first, marker.second, fore, back);
}

void CEditor::OnMarginClick(wxStyledTextEvent& event)
{
    // Only clicks in the fold margin count, and only fold header lines toggle.
    if (event.GetMargin() != kFoldMargin)
        return;
    const int line = m_stc->LineFromPosition(event.GetPosition());
    if (m_stc->GetFoldLevel(line) & wxSTC_FOLDLEVELHEADERFLAG)
        m_stc->ToggleFold(line);
}

bool CEditor::FindNext(const wxString& text)
{
    // Empty text returns false and leaves m_lastFind unchanged.
    if (text.empty())
        return false;
    m_lastFind = text;
    // The search starts at the selection's end so a repeated search moves past the current match.
    // For example, in "ab ab" with 0–2 selected, searching for "ab" finds 3. With no later match,
    // it wraps and searches from 0.
    const int from = m_stc->GetSelectionEnd();
    int end = 0;
    int found = m_stc->FindText(from, m_stc->GetTextLength(), text, 0, &end);
    if (found < 0)
        found = m_stc->FindText(0, m_stc->GetTextLength(), text, 0, &end);
    if (found < 0) {
        // Not found anywhere: a beep and false.
        wxBell();
        return false;
    }
    m_stc->SetSelection(found, end);
    m_stc->EnsureCaretVisible();
    return true;
}

void CEditor::AskFind()
{
    // The prompt is filled with the last search. Focus returns to the text whether or not the
    // dialog was confirmed.
    wxTextEntryDialog dialog(this, _("Find:"), GetTitle(), m_lastFind);
    if (dialog.ShowModal() == wxID_OK)
        FindNext(dialog.GetValue());
    m_stc->SetFocus();
}

void CEditor::OnKey(wxKeyEvent& event)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+F passes through to the control.
    if (event.GetKeyCode() == 'F' && event.GetModifiers() == wxMOD_CONTROL) {
        AskFind();
        return;
    }
    if (event.GetKeyCode() == WXK_F3 && event.GetModifiers() == wxMOD_NONE) {
        // F3 before any search opens the prompt instead of repeating a search.
        if (m_lastFind.empty())
            AskFind();
        else
            FindNext(m_lastFind);
        return;
    }
    // Every other key goes on to the control.
    event.Skip();
}

void CEditor::OnOK(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void CEditor::OnCancel(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}
