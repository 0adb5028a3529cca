// The licence and notes pages: the agreement gates Next, the notes show
// inline or open outside the wizard.
#include "PageTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "support/TestPackage.h"
#include "wizard/WizardPage_IntroFile.h"
#include "wizard/WizardPage_License.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace wizard_test;

namespace
{

bool NextEnabled(WizardHarness& h)
{
    return h.Wizard().FindWindow(wxID_FORWARD)->IsEnabled();
}

} // namespace

TEST(LicencePage, NextOnlyWhileTheAgreementIsAccepted)
{
    WizardHarness h;
    h.Show(PAGE_INTRO);
    h.Next();
    ASSERT_EQ(h.ShownPage(), PAGE_LICENSE);
    auto* page = static_cast<WizardPage_License*>(h.Wizard().GetPage(PAGE_LICENSE));
    Wizard_Panel_License* panel = page->GetPanel();
    h.Screenshot("licence");
    EXPECT_FALSE(panel->GetLicenceText()->GetValue().empty());
    EXPECT_EQ(panel->GetLicenceText()->GetValue(),
              wxString::FromUTF8(h.Installer().GetLicenceText().c_str()));
    EXPECT_TRUE(panel->GetDeclineButton()->GetValue());
    EXPECT_FALSE(NextEnabled(h));

    ChooseRadio(panel->GetAcceptButton());
    EXPECT_TRUE(NextEnabled(h));
    ChooseRadio(panel->GetDeclineButton());
    EXPECT_FALSE(NextEnabled(h));

    // Declined, Next does nothing; accepted, it leads on to the notes.
    ChooseRadio(panel->GetAcceptButton());
    h.Next();
    EXPECT_EQ(h.ShownPage(), PAGE_INTRO_FILE);
    // Coming back finds the agreement as it was left.
    h.Back();
    EXPECT_EQ(h.ShownPage(), PAGE_LICENSE);
    EXPECT_TRUE(NextEnabled(h));
}

TEST(NotesPage, InlineNotesAreShownInTheTextBox)
{
    WizardHarness h;
    h.Show(PAGE_INTRO_FILE);
    h.Screenshot("notes");
    auto* page = static_cast<WizardPage_IntroFile*>(h.Wizard().GetPage(PAGE_INTRO_FILE));
    Wizard_Panel_Intro_File* panel = page->GetPanel();
    ASSERT_NE(panel->GetNotesText(), nullptr);
    EXPECT_EQ(panel->GetNotesText()->GetValue(), wxString::FromUTF8(h.Installer().GetNotesText().c_str()));
    EXPECT_FALSE(panel->GetViewButton()->IsShown());
    EXPECT_TRUE(NextEnabled(h));
}

TEST(NotesPage, ExternalNotesOpenOutsideTheWizard)
{
    WizardHarness h(DemoManifestWith(R"({"notes": "https://notes.example.com/demo.html",
        "flags": {"local_installation_allowed": true, "folder_name_may_change": true,
                  "permissions_warning": true, "notes_external": true}})"));
    RecordingShellOpener opener;
    h.Show(PAGE_INTRO_FILE);
    h.Screenshot("notes-external");
    auto* page = static_cast<WizardPage_IntroFile*>(h.Wizard().GetPage(PAGE_INTRO_FILE));
    Wizard_Panel_Intro_File* panel = page->GetPanel();
    EXPECT_EQ(panel->GetNotesText(), nullptr);
    EXPECT_TRUE(panel->GetViewButton()->IsShown());
    EXPECT_TRUE(panel->GetMessage()->GetLabel().Contains("Installation notes have been provided"));

    wxCommandEvent click(wxEVT_BUTTON, panel->GetViewButton()->GetId());
    click.SetEventObject(panel->GetViewButton());
    panel->GetViewButton()->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].first, "https://notes.example.com/demo.html");
    // An address is opened as it is: nothing is written beside the program.
    EXPECT_FALSE(wxFileExists(h.Folder().ProgramFolder() + "demo.html"));
}

// Hostile packages: licence and notes whose bytes are no valid UTF-8, read
// in a UTF-8 system code page (whose conversion lets UTF-8 forms of
// surrogates and of values beyond Unicode through, which the toolkit then
// refuses whole). Every text is shown decoded, in a real window.
TEST(LicencePage, TextsThatAreNoUtf8AreShownDecoded)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring shown;
    } cases[] = {
        {"Latin-1", "Lizenz f\xfcr M\xfcller \xa9 2026\n", L"Lizenz f\u00fcr M\u00fcller \u00a9 2026\n"},
        {"a surrogate's UTF-8 form", "Teil \xed\xa0\x80 Ende\n", L"Teil \u00ed\u00a0\u0080 Ende\n"},
        {"beyond Unicode", "Teil \xf4\x90\x80\x80 Ende\n", L"Teil \u00f4\u0090\u0080\u0080 Ende\n"},
        {"UTF-8 with a NUL", std::string("caf\xc3\xa9\0 ok\n", 10), L"caf\u00e9\ufffd ok\n"},
    };
    const std::string before = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(nullptr, setlocale(LC_CTYPE, "C.UTF-8"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tessaly_test::TempFolder texts;
        tessaly_test::WriteFile(texts.File("LICENSE.txt"), c.bytes);
        tessaly_test::WriteFile(texts.File("NOTES.txt"), c.bytes);
        WizardHarness h(DemoManifestWith("{\"licence\": \"" + texts.File("LICENSE.txt") +
                                         "\", \"notes\": \"" + texts.File("NOTES.txt") +
                                         "\", \"translations\": null}"));
        ASSERT_EQ(c.bytes, h.Installer().GetLicenceText());
        h.Show(PAGE_LICENSE);
        auto* licence = static_cast<WizardPage_License*>(h.Wizard().GetPage(PAGE_LICENSE));
        EXPECT_EQ(wxString(c.shown), licence->GetPanel()->GetLicenceText()->GetValue());
        h.Wizard().ShowPage(h.Wizard().GetPage(PAGE_INTRO_FILE), true);
        h.Yield();
        auto* notes = static_cast<WizardPage_IntroFile*>(h.Wizard().GetPage(PAGE_INTRO_FILE));
        ASSERT_NE(nullptr, notes->GetPanel()->GetNotesText());
        EXPECT_EQ(wxString(c.shown), notes->GetPanel()->GetNotesText()->GetValue());
    }
    setlocale(LC_CTYPE, before.c_str());
}
