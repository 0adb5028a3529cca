// The web server page with the site over HTTPS whose certificate the user
// pinned earlier: a pin that no longer matches is refused without the
// certificate question, and the message names the trust file's line.
#include "WebServerPageTestSupport.h"

#include "support/Files.h"
#include "transfer/TrustStore.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/Wizard_Panel_HTTP.h"

#include <gtest/gtest.h>
#include <iterator>
#include <wx/textctrl.h>

using namespace web_page_test;
using wizard_test::WizardHarness;

namespace
{

using tessaly_test::ReadFile;

TEST(WebServerCertificatePinTest, AChangedPinIsRefusedWithoutTheQuestion)
{
    GetAccountRecord() = CAccountRecord();
    LocalSite site("wizard-web-pin");
    if (!site.Runs() || site.Var("TESSALY_HTTPS_URL").empty())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    DialogAnswers dialogs;
    // A yes to any question: none may come.
    dialogs.answer = [](wxDialog*) { return wxID_YES; };
    ASSERT_TRUE(PrepareLocalTarget(h, site));

    const std::string https = site.Var("TESSALY_HTTPS_URL");
    const std::string host = https.substr(https.find("://") + 3);
    const std::string pins = GetTrustedHostsPath();
    const std::string other = host + " sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
    std::ofstream(pins) << other;

    h.Show(PAGE_HTTP);
    Wizard_Panel_HTTP* panel = static_cast<WizardPage_HTTP*>(h.Wizard().GetPage(PAGE_HTTP))->GetPanel();
    panel->GetUrl()->SetValue(https + "/" + site.Name());
    SettleAndShoot(h, "web-server-page-https");
    h.Next();
    ASSERT_TRUE(h.WaitFor(
        [&] { return !dialogs.shown.empty() && h.Wizard().FindWindow(wxID_FORWARD)->IsEnabled(); }, 60000));
    h.Yield();
    ASSERT_EQ(1u, dialogs.shown.size()) << dialogs.shown.back();
    const wxString expected = wxString::Format(
        "The certificate of the web server %s has changed since it was trusted. The connection was refused. "
        "If "
        "the server's certificate was replaced on purpose, remove the server's line from %s.",
        wxString::FromUTF8(host), wxString::FromUTF8(pins));
    EXPECT_NE(wxNOT_FOUND, dialogs.shown[0].Find(expected)) << dialogs.shown[0];
    EXPECT_EQ(PAGE_HTTP, h.ShownPage());
    EXPECT_EQ(other, ReadFile(pins));
    GetAccountRecord() = CAccountRecord();
}

} // namespace
