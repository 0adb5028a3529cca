// The review page in a real wizard: the summary of what the installation
// will use (the password never in clear) and the Next button that reads
// "Install" only while the page is shown.
#include "WebServerPageTestSupport.h"
#include "engine/flows/ReviewSummary.h"

#include "wizard/WizardPage_Review.h"
#include "wizard/Wizard_Panel_Review.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

using namespace web_page_test;
using wizard_test::WizardHarness;

namespace
{

TEST(ReviewPageTest, SummaryAndInstallButton)
{
    WizardHarness h;
    GetAccountRecord() = CAccountRecord();
    CAccountRecord& account = GetAccountRecord();
    account.protocol = PROTOCOL_SFTP;
    account.host = "127.0.0.2";
    account.port = 2222;
    account.userName = "tessaly-web";
    account.password = "s3cret&pw";
    account.remoteFolder = "public_html/";
    CInstaller& installer = h.Installer();
    installer.SetRemote(true);
    installer.SetWebAddress(wxString("http://127.0.0.2/"));
    // As if the web server test had passed at this address.
    installer.SetVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES, true);
    h.Show(PAGE_HTTP);
    h.Next();
    ASSERT_EQ(PAGE_REVIEW, h.ShownPage());
    h.Yield();

    wxWindow* next = h.Wizard().FindWindow(wxID_FORWARD);
    EXPECT_EQ("Install", next->GetLabel());
    const wxString summary = static_cast<WizardPage_Review*>(h.Wizard().GetPage(PAGE_REVIEW))
                                 ->GetPanel()
                                 ->GetSummary()
                                 ->GetValue();
    EXPECT_TRUE(summary.StartsWith("Installation type:\n\tRemote install\n\nSFTP settings:\n")) << summary;
    EXPECT_TRUE(summary.Contains("\tHost:\t\t127.0.0.2:2222\n")) << summary;
    EXPECT_TRUE(summary.Contains("\tPassword:\t*********\n")) << summary;
    EXPECT_FALSE(summary.Contains("s3cret"));
    EXPECT_TRUE(summary.Contains("\tDirectory URL:\thttp://127.0.0.2/\n")) << summary;
    SettleAndShoot(h, "review-page");

    h.Back();
    ASSERT_EQ(PAGE_HTTP, h.ShownPage());
    h.Yield();
    EXPECT_EQ("&Next >", next->GetLabel());

    // No port stored: the protocol's default is what the connection uses.
    account.port = 0;
    EXPECT_TRUE(BuildReviewSummary(installer).Contains("\tHost:\t\t127.0.0.2:22\n"));
    account.protocol = PROTOCOL_FTP;
    EXPECT_TRUE(BuildReviewSummary(installer).Contains("\tHost:\t\t127.0.0.2:21\n"));
    GetAccountRecord() = CAccountRecord();
}

} // namespace
