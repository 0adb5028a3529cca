// The intro page over saved installations: what it lists and offers, the
// start modes that let Next through, deleting with the keyboard, and what
// choosing an installation restores.
#include "PageTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "wizard/WizardPage_Intro.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

using namespace wizard_test;

namespace
{

// Unchecked downcast. It is only valid while the wizard keeps a WizardPage_Intro at PAGE_INTRO;
// the typed pointer gives access to the page's list, radio buttons and description.
WizardPage_Intro* IntroPage(WizardHarness& h)
{
    return static_cast<WizardPage_Intro*>(h.Wizard().GetPage(PAGE_INTRO));
}

bool NextEnabled(WizardHarness& h)
{
    return h.Wizard().FindWindow(wxID_FORWARD)->IsEnabled();
}

wxString Cell(wxListCtrl* list, long row, int column)
{
    return list->GetItemText(row, column);
}

// Linear search on column 0, the domain column. Returns the first matching row, or -1 when none
// matches, so a deleted record can be checked with EXPECT_EQ(..., -1). Rows are found by name, so
// no test depends on the list's sort order.
long RowOf(wxListCtrl* list, const wxString& domain)
{
    for (long row = 0; row < list->GetItemCount(); ++row)
        if (Cell(list, row, 0) == domain)
            return row;
    return -1;
}

// SetItemState raises the list's selection events. Yield runs them before the caller reads the
// page, so GetSelectedRow and the wizard's chosen installation reflect the new row.
void SelectRow(WizardHarness& h, long row)
{
    IntroPage(h)->GetList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    h.Yield();
}

// Only host and steps are set; every other field keeps SavedInstallation's defaults. The expected
// "public_html/demo-notes" and "webuser" cells in the first test come from those defaults.
SavedInstallation Remote(const wxString& host, std::initializer_list<bool> steps)
{
    SavedInstallation saved;
    saved.host = host;
    // Copies the flags in order from index 0. Entries beyond the list's length keep their
    // defaults; every caller here passes four.
    std::copy(steps.begin(), steps.end(), saved.steps);
    return saved;
}

// Clearing remote, host, user and remote folder is what makes the row show "Local Install" in the
// domain cell and an empty user cell, as the first test expects.
SavedInstallation Local(const wxString& folder, std::initializer_list<bool> steps)
{
    SavedInstallation saved;
    saved.remote = false;
    saved.host.clear();
    saved.userName.clear();
    saved.remoteFolder.clear();
    saved.localFolder = folder;
    std::copy(steps.begin(), steps.end(), saved.steps);
    return saved;
}

} // namespace

// The four step patterns map to stage labels: {T,F,F,F} shows "uploaded", {T,T,T,F} "installed",
// {T,T,T,T} "configured" and {T,T,F,F} "incomplete", each after the package version.
TEST(IntroPage, ListsSavedInstallationsWithTheirStagesAndDeletesThemWithTheKeyboard)
{
    WizardHarness h;
    SaveInstallation(h.Installer(), Remote("one.example.com", {true, false, false, false}));
    SaveInstallation(h.Installer(), Remote("two.example.com", {true, true, true, false}));
    SaveInstallation(h.Installer(), Local("/srv/www/", {true, true, true, true}));
    SaveInstallation(h.Installer(), Remote("four.example.com", {true, true, false, false}));
    h.Show(PAGE_INTRO);
    h.Screenshot("intro-saved");
    WizardPage_Intro* page = IntroPage(h);
    wxListCtrl* list = page->GetList();
    // ASSERT rather than EXPECT, because the checks below index rows and would read past the list
    // if the count were wrong.
    ASSERT_EQ(list->GetItemCount(), 4);

    struct Row {
        const char* domain;
        const char* directory;
        const char* user;
        const char* stage;
    };
    const Row expected[] = {
        {"one.example.com", "public_html/demo-notes", "webuser", "1.0.0 (uploaded)"},
        {"two.example.com", "public_html/demo-notes", "webuser", "1.0.0 (installed)"},
        {"Local Install", "/srv/www/demo-notes", "", "1.0.0 (configured)"},
        {"four.example.com", "public_html/demo-notes", "webuser", "1.0.0 (incomplete)"},
    };
    for (const Row& row : expected) {
        const long at = RowOf(list, row.domain);
        ASSERT_GE(at, 0) << row.domain;
        EXPECT_EQ(Cell(list, at, 1), row.directory) << row.domain;
        EXPECT_EQ(Cell(list, at, 2), row.user) << row.domain;
        EXPECT_EQ(Cell(list, at, 3), row.stage) << row.domain;
    }
    // Fresh starts out chosen when saved installations exist. The && keeps GetValue from being
    // called on a null button.
    EXPECT_TRUE(page->GetFreshButton() && page->GetFreshButton()->GetValue());
    EXPECT_NE(page->GetConfigureButton(), nullptr);
    EXPECT_NE(page->GetContinueButton(), nullptr);
    EXPECT_TRUE(page->GetDescription()->GetLabel().StartsWith("A previous installation of this package"));

    // Delete removes the record at once; the row that took its place is selected.
    const long second = 1;
    // Names are captured before the delete, because afterwards row 1 holds a different record.
    const wxString secondName = Cell(list, second, 0);
    const wxString thirdName = Cell(list, 2, 0);
    SelectRow(h, second);
    // One keypress removes both the list row and the stored record: SavedKeys drops from 4 to 3
    // with no confirmation in between.
    PressKey(list, WXK_DELETE);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(RowOf(list, secondName), -1);
    EXPECT_EQ(SavedKeys(h.Installer()).size(), 3u);
    // The selection stays at index 1, which now holds the former third row. Because a row is still
    // selected, the wizard still reports a previous installation as chosen.
    EXPECT_EQ(page->GetSelectedRow(), second);
    EXPECT_EQ(Cell(list, second, 0), thirdName);
    EXPECT_TRUE(h.Wizard().IsPreviousInstallationSelected());

    // Backspace deletes too; after the last row the new last row is selected.
    SelectRow(h, 2);
    // Row 2 was the last of three. After Backspace removes it, index 2 no longer exists, so the
    // selection moves to the new last row, index 1.
    PressKey(list, WXK_BACK);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(page->GetSelectedRow(), 1);
    // Two more deletes, each on the row that the previous delete left selected, empty the list.
    // With no rows the selection becomes -1 and the wizard no longer has an installation chosen.
    PressKey(list, WXK_DELETE);
    PressKey(list, WXK_DELETE);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(page->GetSelectedRow(), -1);
    EXPECT_FALSE(h.Wizard().IsPreviousInstallationSelected());
    EXPECT_TRUE(SavedKeys(h.Installer()).empty());
}

// Any key other than Delete or Backspace, here 'a', leaves both the list and the stored records
// untouched.
TEST(IntroPage, OtherKeysDeleteNothing)
{
    WizardHarness h;
    SaveInstallation(h.Installer(), Remote("one.example.com", {true, false, false, false}));
    h.Show(PAGE_INTRO);
    SelectRow(h, 0);
    PressKey(IntroPage(h)->GetList(), 'a');
    EXPECT_EQ(IntroPage(h)->GetList()->GetItemCount(), 1);
    EXPECT_EQ(SavedKeys(h.Installer()).size(), 1u);
}

// Which start mode and selection let Next through.
struct ChoiceCase {
    const char* name;
    int mode;
    // -1: no row selected; else the saved installation's steps
    int row;
    // Expected state of the wizard's Next button after the radio is chosen; name is printed beside
    // it on failure.
    bool nextEnabled;
};

// Empty fixture that only carries ChoiceCase as the test parameter.
class IntroChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(IntroChoice, NextFollowsTheChoice)
{
    const ChoiceCase& c = GetParam();
    WizardHarness h;
    // Row 0 is unfinished, row 1 installed.
    SaveInstallation(h.Installer(), Remote("a.example.com", {true, false, false, false}));
    SaveInstallation(h.Installer(), Remote("b.example.com", {true, true, true, false}));
    h.Show(PAGE_INTRO);
    WizardPage_Intro* page = IntroPage(h);
    wxListCtrl* list = page->GetList();
    // A row of -1 selects nothing. 0 picks a.example.com, saved unfinished as {T,F,F,F}; 1 picks
    // b.example.com, saved installed as {T,T,T,F}.
    if (c.row >= 0)
        SelectRow(h, RowOf(list, c.row == 0 ? "a.example.com" : "b.example.com"));
    // Any mode other than continue or configure falls through to the fresh button.
    wxRadioButton* button = c.mode == START_CONTINUE    ? page->GetContinueButton()
                            : c.mode == START_CONFIGURE ? page->GetConfigureButton()
                                                        : page->GetFreshButton();
    // With one unfinished and one installed record all three radios exist, so a null here means
    // the page offered the wrong choices.
    ASSERT_NE(button, nullptr);
    ChooseRadio(button);
    EXPECT_EQ(page->GetChosenStartMode(), c.mode);
    EXPECT_EQ(NextEnabled(h), c.nextEnabled) << c.name;
}

// Fresh passes whether or not a row is selected. Continue needs an unfinished row and configure an
// installed one. For example, continue on row 1 (b, installed) leaves Next disabled.
const ChoiceCase kChoices[] = {
    {"fresh without a selection", START_FRESH, -1, true},
    {"fresh over a saved installation", START_FRESH, 1, true},
    {"continue without a selection", START_CONTINUE, -1, false},
    {"continue an unfinished installation", START_CONTINUE, 0, true},
    {"continue an installed one", START_CONTINUE, 1, false},
    {"configure without a selection", START_CONFIGURE, -1, false},
    {"configure an installed one", START_CONFIGURE, 1, true},
};

// ValuesIn instantiates one NextFollowsTheChoice test per entry of kChoices.
INSTANTIATE_TEST_SUITE_P(Choices, IntroChoice, ::testing::ValuesIn(kChoices));

// What is offered, by package and saved installations.
TEST(IntroPage, OffersWhatTheSavedInstallationsAllow)
{
    {
        // Nothing saved: the welcome alone.
        WizardHarness h;
        // With nothing saved there are no radios and the list is hidden. Next is open, and Back is
        // disabled on this first page.
        h.Show(PAGE_INTRO);
        h.Screenshot("intro-welcome");
        WizardPage_Intro* page = IntroPage(h);
        EXPECT_EQ(page->GetFreshButton(), nullptr);
        EXPECT_EQ(page->GetConfigureButton(), nullptr);
        EXPECT_EQ(page->GetContinueButton(), nullptr);
        EXPECT_FALSE(page->GetList()->IsShown());
        EXPECT_TRUE(NextEnabled(h));
        EXPECT_FALSE(h.Wizard().FindWindow(wxID_BACKWARD)->IsEnabled());
    }
    {
        // All complete, configurable items: fresh and configure, no continue.
        WizardHarness h;
        // Neither record is unfinished ({T,T,T,T} and {T,T,T,F}), so continue is not offered,
        // while fresh and configure are.
        SaveInstallation(h.Installer(), Remote("a.example.com", {true, true, true, true}));
        SaveInstallation(h.Installer(), Remote("b.example.com", {true, true, true, false}));
        h.Show(PAGE_INTRO);
        WizardPage_Intro* page = IntroPage(h);
        EXPECT_NE(page->GetFreshButton(), nullptr);
        EXPECT_NE(page->GetConfigureButton(), nullptr);
        EXPECT_EQ(page->GetContinueButton(), nullptr);
        EXPECT_TRUE(page->GetList()->IsShown());
    }
    {
        // All complete and nothing to configure: not worth offering.
        WizardHarness h(DemoManifestWith(R"({"config_files": null})"));
        // With config_files null, a fully configured record leaves nothing to continue or
        // configure. The page then looks like the empty case: no radios and a hidden list.
        SaveInstallation(h.Installer(), Remote("a.example.com", {true, true, true, true}));
        h.Show(PAGE_INTRO);
        WizardPage_Intro* page = IntroPage(h);
        EXPECT_EQ(page->GetFreshButton(), nullptr);
        EXPECT_EQ(page->GetConfigureButton(), nullptr);
        EXPECT_EQ(page->GetContinueButton(), nullptr);
        EXPECT_FALSE(page->GetList()->IsShown());
    }
}

// Choosing a saved installation restores its account; the FTP default ports
// are left to the protocol.
TEST(IntroPage, ContinuingRestoresTheSavedAccount)
{
    struct PortCase {
        int protocol;
        int saved;
        int restored;
    };
    // An FTP port of 2121 survives the restore. FTP's 21 and SFTP's 22 come back as 0, leaving the
    // protocol's default port to apply.
    for (const PortCase& c : {PortCase{PROTOCOL_FTP, 2121, 2121}, PortCase{PROTOCOL_FTP, 21, 0},
                              PortCase{PROTOCOL_SFTP, 22, 0}}) {
        WizardHarness h;
        SavedInstallation saved = Remote("host.example.com", {true, false, false, false});
        saved.protocol = c.protocol;
        saved.port = c.saved;
        saved.userName = "alice";
        saved.remoteFolder = "/var/www";
        saved.packageFolder = "notes";
        SaveInstallation(h.Installer(), saved);
        // Values set on the live account beforehand show that the restore overwrites them: the
        // port takes the case's value and the password is emptied.
        GetAccountRecord().port = 4444;
        GetAccountRecord().password = "secret";
        h.Show(PAGE_INTRO);
        WizardPage_Intro* page = IntroPage(h);
        // Continue is chosen before the row is selected; Next then leads to the FTP account page
        // rather than the licence.
        ChooseRadio(page->GetContinueButton());
        SelectRow(h, 0);
        h.Next();
        EXPECT_EQ(h.ShownPage(), PAGE_FTP_ACCOUNT);
        const CAccountRecord& account = GetAccountRecord();
        EXPECT_EQ(account.host, "host.example.com");
        EXPECT_EQ(account.userName, "alice");
        EXPECT_EQ(account.remoteFolder, "/var/www");
        EXPECT_EQ(account.port, c.restored) << c.saved;
        EXPECT_EQ(account.password, "");
        EXPECT_EQ(h.Installer().GetPackageFolderName(), "notes");
        EXPECT_TRUE(h.Installer().IsRemote());
        // The first saved step flag is true, so the uploaded step is restored.
        EXPECT_TRUE(h.Installer().GetStep(STEP_PACKAGE_UPLOADED));
        EXPECT_EQ(h.Installer().GetStartMode(), START_CONTINUE);
        EXPECT_EQ(h.Wizard().GetSelectedInstallation().GetHost(), "host.example.com");
        // Only the case with the non-default port is captured.
        if (c.saved == 2121)
            h.Screenshot("ftp-after-continue");
    }
}

// Fresh is the default, so selecting the local row and pressing Next without touching a radio
// starts a fresh install. That keeps the record's folder but clears the saved {T,T,F,F} steps, as
// the two EXPECT_FALSE lines check.
TEST(IntroPage, FreshInstallOverALocalInstallationGoesToItsFolderWithProgressCleared)
{
    WizardHarness h;
    SaveInstallation(h.Installer(), Local("/srv/www/", {true, true, false, false}));
    SaveInstallation(h.Installer(), Remote("a.example.com", {true, false, false, false}));
    h.Show(PAGE_INTRO);
    WizardPage_Intro* page = IntroPage(h);
    SelectRow(h, RowOf(page->GetList(), "Local Install"));
    h.Next();
    EXPECT_EQ(h.ShownPage(), PAGE_INSTALL_LOC);
    EXPECT_EQ(h.Installer().GetLocalFolder(), "/srv/www/");
    EXPECT_FALSE(h.Installer().IsRemote());
    EXPECT_FALSE(h.Installer().GetStep(STEP_PACKAGE_UPLOADED));
    EXPECT_FALSE(h.Installer().GetStep(STEP_PRODUCT_VERIFIED));
    // Back returns to the intro page, which keeps its list.
    h.Back();
    EXPECT_EQ(h.ShownPage(), PAGE_INTRO);
    EXPECT_EQ(page->GetList()->GetItemCount(), 2);
}

TEST(IntroPage, FreshInstallWithoutSelectionStartsFromTheLicence)
{
    WizardHarness h;
    h.Installer().SetLocalFolder("/tmp/somewhere/");
    h.Show(PAGE_INTRO);
    h.Next();
    EXPECT_EQ(h.ShownPage(), PAGE_LICENSE);
    EXPECT_EQ(h.Installer().GetWebAddress(), "http://");
    EXPECT_EQ(h.Installer().GetLocalFolder(), "");
    EXPECT_EQ(h.Installer().GetStartMode(), START_FRESH);
}
