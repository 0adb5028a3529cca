// The way through the wizard, asked of the real pages: for each kind of
// package, start mode and progress of a saved installation, the pages that
// Next leads through from the intro page, and the pages Back leads through
// from the last one.
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "core/InstallerModel.h"
#include "wizard/WizardPage.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/radiobut.h>

using wizard_test::DemoManifestWith;
using wizard_test::WizardHarness;

namespace
{

enum Package { FULL, BARE, NO_WEB, NO_LOCAL };

std::string ManifestOf(Package package)
{
    switch (package) {
    case BARE:
        // Neither licence nor notes, no local installation.
        return DemoManifestWith(R"({"licence": null, "notes": null,
            "flags": {"local_installation_allowed": false, "folder_name_may_change": true}})");
    case NO_WEB:
        return DemoManifestWith(R"({"launch_page": null, "post_install_page": null})");
    case NO_LOCAL:
        return DemoManifestWith(R"({"notes": null, "flags": {"folder_name_may_change": true}})");
    default:
        return std::string();
    }
}

struct Route {
    const char* name;
    Package package;
    int startMode;
    bool remote;
    // uploaded, verified, post-install done, configured
    bool steps[4];
    bool chooseLocal;
    std::vector<int> forward;
    std::vector<int> backward;
};

std::vector<int> Walk(CWizardPage* page, bool forward)
{
    std::vector<int> seen;
    while (page && seen.size() < 20) {
        seen.push_back(page->GetNumber());
        page = static_cast<CWizardPage*>(forward ? page->GetNext() : page->GetPrev());
    }
    return seen;
}

class NavigationTest : public ::testing::TestWithParam<Route>
{
};

TEST_P(NavigationTest, PagesFollowEachOther)
{
    const Route& route = GetParam();
    WizardHarness harness(ManifestOf(route.package));
    // Showing the intro page asks it for its next page, which applies its
    // own choice ("Fresh install") to the core: the saved progress comes after.
    harness.Show(PAGE_INTRO);
    CInstaller& installer = harness.Installer();
    installer.GetModel().GetPhase(PHASE_START)->SetValue(kStartModeKey, route.startMode);
    installer.SetRemote(route.remote);
    installer.SetStep(STEP_PACKAGE_UPLOADED, route.steps[0]);
    installer.SetStep(STEP_PRODUCT_VERIFIED, route.steps[1]);
    installer.SetStep(STEP_POST_INSTALL_SCRIPT, route.steps[2]);
    installer.SetStep(STEP_PRODUCT_CONFIGURED, route.steps[3]);
    if (route.chooseLocal) {
        // The local/remote page's radio button, as the user sets it.
        auto* localButton = harness.Wizard().GetPage(PAGE_LOCAL_REMOTE)->FindWindow(10005);
        ASSERT_NE(localButton, nullptr);
        auto* radio = dynamic_cast<wxRadioButton*>(localButton);
        ASSERT_NE(radio, nullptr);
        radio->SetValue(true);
    }

    CWizardPage* intro = harness.Wizard().GetPage(PAGE_INTRO);
    // The intro page answers from its radio buttons; a fresh wizard has none
    // chosen but "Fresh install", so only fresh routes start there.
    std::vector<int> forward = route.startMode == START_FRESH
                                   ? Walk(intro, true)
                                   : Walk(harness.Wizard().GetPage(EWizardPage(route.forward.front())), true);
    EXPECT_EQ(forward, route.forward) << route.name;
    std::vector<int> backward = Walk(harness.Wizard().GetPage(EWizardPage(route.backward.front())), false);
    EXPECT_EQ(backward, route.backward) << route.name;
}

// Back from the actions page skips the review page, as the review page's
// own Back does. Page numbers: 1 intro, 2 licence, 3 notes, 4 local/remote, 5 local folder,
// 6 FTP account, 7 web server, 8 review, 9 actions, 10 done.
const Route kRoutes[] = {
    {"fresh remote, full package",
     FULL,
     START_FRESH,
     true,
     {},
     false,
     {1, 2, 3, 4, 6, 7, 8, 9, 10},
     {10, 9, 7, 6, 4, 3, 2, 1}},
    {"fresh local, full package",
     FULL,
     START_FRESH,
     false,
     {},
     true,
     {1, 2, 3, 4, 5, 7, 8, 9, 10},
     {10, 9, 7, 5, 4, 3, 2, 1}},
    {"no licence, no notes, no local installation",
     BARE,
     START_FRESH,
     true,
     {},
     false,
     {1, 6, 7, 8, 9, 10},
     {6, 1}},
    {"nothing needs the web server",
     NO_WEB,
     START_FRESH,
     true,
     {},
     false,
     {1, 2, 3, 4, 6, 8, 9, 10},
     {8, 6, 4, 3, 2, 1}},
    {"licence without notes, no local installation",
     NO_LOCAL,
     START_FRESH,
     true,
     {},
     false,
     {1, 2, 6, 7, 8, 9, 10},
     {6, 2, 1}},
    {"continue: remote upload not verified",
     FULL,
     START_CONTINUE,
     true,
     {true, false, false, false},
     false,
     {6, 7, 8, 9, 10},
     {7, 1}},
    {"continue: uploaded and verified goes to done from the web server page",
     FULL,
     START_CONTINUE,
     true,
     {true, true, false, false},
     false,
     {7, 10},
     {9, 7, 1}},
    {"configure remote: account then done",
     FULL,
     START_CONFIGURE,
     true,
     {true, true, true, true},
     false,
     {6, 10},
     {6, 1}},
};

INSTANTIATE_TEST_SUITE_P(Routes, NavigationTest, ::testing::ValuesIn(kRoutes));

} // namespace
