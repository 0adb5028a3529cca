// The installation type page: Next waits for a choice, and the choice
// decides the remote flag and the next page.
#include "PageTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "wizard/WizardPage_Local_Remote.h"

#include <gtest/gtest.h>
#include <wx/radiobut.h>

using namespace wizard_test;

// Drives the installation type page through the test harness. It first checks that neither radio
// button starts chosen and that Next is disabled. It then picks Local, goes forward, and checks
// the shown page, the installer's remote flag and the account protocol. Finally it comes Back to
// confirm the choice was kept, and picks Remote to reach the FTP account page instead.
TEST(LocalRemotePage, TheChoiceSetsTheRemoteFlagAndTheNextPage)
{
    WizardHarness h;
    h.Show(PAGE_LOCAL_REMOTE);
    h.Screenshot("local-remote");
    auto* page = static_cast<WizardPage_Local_Remote*>(h.Wizard().GetPage(PAGE_LOCAL_REMOTE));
    Wizard_Panel_Local_Remote* panel = page->GetPanel();
    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    EXPECT_FALSE(panel->GetRemoteButton()->GetValue());
    EXPECT_FALSE(panel->GetLocalButton()->GetValue());
    EXPECT_FALSE(next->IsEnabled());

    // ChooseRadio also sends the radio event, so the page's own handler runs as on a click; that
    // handler is what enables Next here.
    ChooseRadio(panel->GetLocalButton());
    EXPECT_TRUE(next->IsEnabled());
    EXPECT_TRUE(page->IsLocalChosen());
    h.Next();
    EXPECT_EQ(h.ShownPage(), PAGE_INSTALL_LOC);
    EXPECT_FALSE(h.Installer().IsRemote());
    EXPECT_EQ(GetAccountRecord().protocol, PROTOCOL_LOCAL);

    h.Back();
    ASSERT_EQ(h.ShownPage(), PAGE_LOCAL_REMOTE);
    // The choice is kept.
    EXPECT_TRUE(panel->GetLocalButton()->GetValue());
    EXPECT_TRUE(next->IsEnabled());
    // Switching an already chosen page to Remote must flip IsLocalChosen at once, before Next
    // applies it to the installer.
    ChooseRadio(panel->GetRemoteButton());
    EXPECT_FALSE(page->IsLocalChosen());
    h.Next();
    EXPECT_EQ(h.ShownPage(), PAGE_FTP_ACCOUNT);
    EXPECT_TRUE(h.Installer().IsRemote());
}
