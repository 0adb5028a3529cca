// The licence and notes pages: the agreement gates Next, the notes show
// inline or open outside the wizard.
#include "PageTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "wizard/WizardPage_IntroFile.h"
#include "wizard/WizardPage_License.h"

#include <gtest/gtest.h>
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
