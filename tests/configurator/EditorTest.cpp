// The configuration file editor in a real window: the highlighting each
// extension gets, folding from the margin, find, and a large file.
#include "configurator/Editor.h"
#include "GuiDriving.h"
#include "configurator/kdrSTC.h"

#include <chrono>
#include <gtest/gtest.h>
#include <wx/button.h>

using namespace configurator_test;

namespace
{

const char kPhpFile[] = "<?php\n"
                        "// Settings\n"
                        "$config = array(\n"
                        "    'title' => \"Demo $name\",\n"
                        "    'max' => 50,\n"
                        ");\n"
                        "function helper() {\n"
                        "    return true;\n"
                        "}\n";

struct HighlightingCase {
    const char* extension;
    int lexer;
    int lineNumberWidth;
    bool foldMargin;
};

} // namespace

TEST(Editor, HighlightingFollowsTheExtension)
{
    const HighlightingCase cases[] = {
        {"php", wxSTC_LEX_HTML, 50, true},
        {"html", wxSTC_LEX_HTML, 50, true},
        {"ini", wxSTC_LEX_HTML, 50, true},
        {"js", wxSTC_LEX_HTML, 50, true},
        {"css", wxSTC_LEX_HTML, 50, true},
        {"txt", wxSTC_LEX_HTML, 50, true},
        {"", wxSTC_LEX_HTML, 50, true},
        {"json", wxSTC_LEX_YAML, 0, false},
        {"JSON", wxSTC_LEX_YAML, 0, false},
        // A path without a dot is passed whole.
        {"settings/config", wxSTC_LEX_HTML, 50, true},
    };
    for (const HighlightingCase& c : cases) {
        SCOPED_TRACE(c.extension);
        CEditor editor(nullptr);
        editor.LoadText(kPhpFile, c.extension);
        kdrSTC* stc = editor.GetControl();
        EXPECT_EQ(stc->GetLexer(), c.lexer);
        EXPECT_EQ(stc->GetMarginWidth(0), c.lineNumberWidth);
        EXPECT_EQ(stc->GetMarginMask(1) == static_cast<int>(0xFE000000), c.foldMargin);
        EXPECT_EQ(stc->GetMarginSensitive(1), c.foldMargin);
        EXPECT_EQ(stc->GetText(), wxString(kPhpFile));
        if (c.lexer == wxSTC_LEX_HTML) {
            // "$config" on line 3 is a PHP variable, "50" a PHP number.
            EXPECT_EQ(stc->GetStyleAt(stc->PositionFromLine(2)), wxSTC_HPHP_VARIABLE);
            EXPECT_EQ(stc->GetStyleAt(stc->FindText(0, stc->GetTextLength(), "50")), wxSTC_HPHP_NUMBER);
            EXPECT_EQ(stc->StyleGetForeground(wxSTC_HPHP_VARIABLE), wxColour(40, 0, 180));
        } else {
            EXPECT_EQ(stc->StyleGetBackground(wxSTC_YAML_ERROR), wxColour(170, 0, 0));
        }
    }
}

TEST(Editor, MarginOneFoldsAndTheLineNumbersDoNot)
{
    CEditor editor(nullptr);
    editor.LoadText(kPhpFile, "php");
    editor.Show();
    WaitFor([&] { return editor.IsShownOnScreen(); }, 20000);
    kdrSTC* stc = editor.GetControl();
    HandlePendingEvents();
    // "<?php" opens a fold; its body starts visible.
    ASSERT_TRUE(stc->GetFoldLevel(0) & wxSTC_FOLDLEVELHEADERFLAG);
    ASSERT_TRUE(stc->GetLineVisible(3));
    const int y = stc->PointFromPosition(0).y + stc->TextHeight(0) / 2;
    ClickAt(stc, 25, y);
    EXPECT_TRUE(stc->GetLineVisible(3)) << "a click on the line numbers folded";
    ClickAt(stc, 50 + 8, y);
    EXPECT_TRUE(WaitFor([&] { return !stc->GetLineVisible(3); }, 3000)) << "margin 1 did not fold";
    Screenshot("editor-folded");
    ClickAt(stc, 50 + 8, y);
    EXPECT_TRUE(WaitFor([&] { return stc->GetLineVisible(3); }, 3000)) << "margin 1 did not unfold";
    editor.Hide();
}

TEST(Editor, FindSelectsTheNextMatchAndWraps)
{
    CEditor editor(nullptr);
    editor.LoadText(kPhpFile, "php");
    kdrSTC* stc = editor.GetControl();
    ASSERT_TRUE(editor.FindNext("return"));
    EXPECT_EQ(stc->GetSelectedText(), "return");
    const int first = stc->GetSelectionStart();
    EXPECT_EQ(stc->LineFromPosition(first), 7);
    // From after the only match it wraps to it again.
    ASSERT_TRUE(editor.FindNext("return"));
    EXPECT_EQ(stc->GetSelectionStart(), first);
    EXPECT_FALSE(editor.FindNext("not in the file"));
}

TEST(Editor, FiveMegabytesOpenWithoutHoldingTheWindow)
{
    wxString big;
    const wxString line = "    'key_%06d' => \"a value of the configuration\", // comment\n";
    big.reserve(5 * 1024 * 1024 + 100);
    big += "<?php\n$config = array(\n";
    for (int i = 0; big.length() < 5 * 1024 * 1024; ++i)
        big += wxString::Format(line, i);
    big += ");\n";
    ASSERT_GE(big.length(), 5u * 1024 * 1024);
    const auto start = std::chrono::steady_clock::now();
    CEditor editor(nullptr);
    editor.LoadText(big, "php");
    editor.Show();
    WaitFor([&] { return editor.IsShownOnScreen(); }, 20000);
    HandlePendingEvents();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A guard against styling everything before the window answers, not a
    // measurement (bench/ has none for this).
    EXPECT_LT(seconds, 5.0);
    kdrSTC* stc = editor.GetControl();
    EXPECT_EQ(stc->GetTextLength(), static_cast<int>(big.utf8_str().length()));
    // The window answers: the end of the file can be reached and is styled
    // when it is shown.
    stc->DocumentEnd();
    HandlePendingEvents();
    Screenshot("editor-5mb");
    EXPECT_EQ(stc->GetText().length(), big.length());
    editor.Hide();
}
