// The web server page in a real wizard: what it offers and explains, the
// test it has the session run against the hosting stack's web server (with
// a login when the site asks for one), going on without a web server, and
// the clean-up on the way back.
#include "WebServerPageTestSupport.h"

#include "core/InstallerModel.h"
#include "engine/flows/ReviewSummary.h"
#include "reporting/HTTPAuthDlg.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/Wizard_Intro_Panel.h"
#include "wizard/Wizard_Panel_HTTP.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace web_page_test;
using wizard_test::WizardHarness;

namespace
{

class WebServerPageTest : public ::testing::Test
{
  protected:
    void SetUp() override { GetAccountRecord() = CAccountRecord(); }
    void TearDown() override { GetAccountRecord() = CAccountRecord(); }

    static Wizard_Panel_HTTP* Panel(WizardHarness& h)
    {
        return static_cast<WizardPage_HTTP*>(h.Wizard().GetPage(PAGE_HTTP))->GetPanel();
    }
    static bool ButtonEnabled(WizardHarness& h, int id) { return h.Wizard().FindWindow(id)->IsEnabled(); }
};

// Each case sets the protocol, folder, start mode and both addresses, then checks the explanation,
// offered address, editability, title and buttons the page shows.
TEST_F(WebServerPageTest, ExplainsTheTargetAndOffersItsAddress)
{
    // A null explanation skips that check; editable applies to both the address field and the
    // not-running box.
    struct Case {
        const char* what;
        int protocol;
        const char* folder;
        int startMode;
        const char* savedAddress;
        // What the core holds besides: what the start page left, or the
        // address an account test found.
        const char* coreAddress;
        const char* explanation;
        const char* title;
        const char* offered;
        bool editable;
    } cases[] = {
        {"FTP folder", PROTOCOL_FTP, "public_html/shop/", START_FRESH, "", "http://127.0.0.2/shop/",
         "You entered 'public_html/shop/' for the install location on your FTP server.\n"
         "Now enter the URL of this location on your web server.",
         "Web Server Settings", "http://127.0.0.2/shop/", true},
        {"SFTP home", PROTOCOL_SFTP, "", START_FRESH, "", "http://127.0.0.2/shop/",
         "You entered your SFTP home folder for the install location on your SFTP server.\n"
         "Now enter the URL of this location on your web server.",
         "Web Server Settings", "http://127.0.0.2/shop/", true},
        {"local", PROTOCOL_LOCAL, "", START_FRESH, "", "http://",
         "You entered the following path for the install location on your computer:\n/srv/www/\n\n"
         "Now enter the URL of this location on your local web server.",
         "Local Web Server Settings", "localhost", true},
        // Found for a remote account before the user chose this machine.
        {"local after a remote account", PROTOCOL_LOCAL, "", START_FRESH, "", "http://127.0.0.2/shop/",
         nullptr, "Local Web Server Settings", "localhost", true},
        // A saved installation's address is kept, and cannot be changed.
        {"continued FTP", PROTOCOL_FTP, "public_html/shop/", START_CONTINUE, "http://127.0.0.2/shop/",
         "http://127.0.0.2/shop/", nullptr, "Web Server Settings", "http://127.0.0.2/shop/", false},
        {"continued local", PROTOCOL_LOCAL, "", START_CONTINUE, "http://localhost/app/",
         "http://localhost/app/", nullptr, "Local Web Server Settings", "http://localhost/app/", false},
    };
    // A new harness per case builds the page from only that case's state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WizardHarness h;
        CInstaller& installer = h.Installer();
        GetAccountRecord().protocol = c.protocol;
        GetAccountRecord().remoteFolder = c.folder;
        installer.SetRemote(c.protocol != PROTOCOL_LOCAL);
        installer.SetLocalFolder("/srv/www/");
        installer.GetModel().GetPhase(PHASE_START)->SetValue(1, c.startMode);
        // The core address is offered on a fresh remote start, but a fresh local start offers
        // "localhost" whatever the core holds.
        installer.SetWebAddress(wxString(c.coreAddress));
        // The saved installation's address is what a continued start offers, locked.
        h.Wizard().GetSelectedInstallation().SetWebAddress(c.savedAddress);
        h.Show(PAGE_HTTP);

        Wizard_Panel_HTTP* panel = Panel(h);
        if (c.explanation)
            EXPECT_EQ(c.explanation, panel->GetExplanation()->GetLabelText());
        EXPECT_EQ(c.offered, panel->GetUrl()->GetValue());
        EXPECT_EQ(c.editable, panel->GetUrl()->IsEditable());
        EXPECT_EQ(c.editable, panel->GetNotRunning()->IsEnabled());
        EXPECT_EQ("", panel->GetStatus()->GetLabelText());
        EXPECT_TRUE(ButtonEnabled(h, wxID_FORWARD));
        EXPECT_TRUE(ButtonEnabled(h, wxID_BACKWARD));
        // The page title is the label of the header's first child.
        const wxString title = panel->GetHeader()->GetChildren().GetFirst()->GetData()->GetLabel();
        EXPECT_EQ(c.title, title);
        // One screenshot only, of the fresh FTP case.
        if (c.protocol == PROTOCOL_FTP && c.startMode == START_FRESH)
            SettleAndShoot(h, "web-server-page");
    }
}

TEST_F(WebServerPageTest, NotRunningYetGoesOnWithoutTheWebServer)
{
    WizardHarness h;
    DialogAnswers dialogs;
    h.Installer().SetWebAddress(wxString("http://"));
    h.Show(PAGE_HTTP);
    Wizard_Panel_HTTP* panel = Panel(h);

    // Nothing typed: the page says what to do and stays.
    panel->GetUrl()->SetValue("");
    // With an empty address, Next shows one message and stays on the page with everything still
    // usable.
    h.Next();
    ASSERT_EQ(1u, dialogs.shown.size());
    EXPECT_TRUE(dialogs.shown[0].StartsWith("Please enter a valid URL for your web server\n"));
    EXPECT_EQ(PAGE_HTTP, h.ShownPage());
    EXPECT_TRUE(panel->GetUrl()->IsEditable());
    EXPECT_TRUE(ButtonEnabled(h, wxID_FORWARD));

    // The box disables the address; the user is told once what that means.
    panel->GetNotRunning()->SetValue(true);
    // SetValue emits no event, so the checkbox click is built and processed by hand to run the
    // panel's handler.
    wxCommandEvent click(wxEVT_CHECKBOX, Wizard_Panel_HTTP::ID_NOT_RUNNING);
    click.SetEventObject(panel->GetNotRunning());
    click.SetInt(1);
    panel->GetNotRunning()->ProcessWindowEvent(click);
    EXPECT_FALSE(panel->GetUrl()->IsEnabled());
    // Cancelling the explanation keeps the page and the web server in use.
    dialogs.answer = [](wxDialog*) { return wxID_CANCEL; };
    h.Next();
    ASSERT_EQ(2u, dialogs.shown.size());
    EXPECT_TRUE(dialogs.shown[1].StartsWith("The Demo Notes installer requires access to a\nweb server"));
    EXPECT_EQ(PAGE_HTTP, h.ShownPage());
    EXPECT_TRUE(h.Installer().UsesWebServer());

    // Accepting it goes to the review with no workers started and no HTTP section in the summary.
    dialogs.answer = [](wxDialog*) { return wxID_OK; };
    h.Next();
    EXPECT_EQ(3u, dialogs.shown.size());
    EXPECT_EQ(PAGE_REVIEW, h.ShownPage());
    EXPECT_FALSE(h.Installer().UsesWebServer());
    EXPECT_EQ(0u, h.Installer().Workers().GetWorkerCount());
    EXPECT_FALSE(BuildReviewSummary(h.Installer()).Contains("HTTP Settings"));

    // Back and on again: the flag is cleared already, no second question.
    h.Back();
    ASSERT_EQ(PAGE_HTTP, h.ShownPage());
    // The flag is already cleared, so Next passes without a third dialog.
    h.Next();
    EXPECT_EQ(PAGE_REVIEW, h.ShownPage());
    EXPECT_EQ(3u, dialogs.shown.size());
}

TEST_F(WebServerPageTest, RealAddressPassesOnceAndBackCleansUp)
{
    // Needs the hosting stack; without it the test is skipped, not failed.
    LocalSite site("wizard-web");
    if (!site.Runs())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    WizardHarness h;
    DialogAnswers dialogs;
    ASSERT_TRUE(PrepareLocalTarget(h, site));
    CInstaller& installer = h.Installer();
    // The work folder's absolute path is the site's folder followed by the installer's relative
    // work folder path.
    const std::string workFolder = site.Folder() + installer.GetWorkFolderPath(false).ToStdString();
    ASSERT_TRUE(Exists(workFolder));

    h.Show(PAGE_HTTP);
    Wizard_Panel_HTTP* panel = Panel(h);
    EXPECT_TRUE(panel->GetExplanation()->GetLabelText().Contains(site.Folder()));
    panel->GetUrl()->SetValue(site.Address());
    // The checks right after Next see the page while the server test is still running, so it must
    // be locked.
    h.Next();
    // While the test runs nothing can be changed.
    EXPECT_EQ(PAGE_HTTP, h.ShownPage());
    EXPECT_FALSE(panel->GetUrl()->IsEditable());
    EXPECT_FALSE(ButtonEnabled(h, wxID_FORWARD));
    EXPECT_FALSE(ButtonEnabled(h, wxID_BACKWARD));
    bool sawSteps = false;
    ASSERT_TRUE(h.WaitFor(
        [&] {
            const wxString status = panel->GetStatus()->GetLabelText();
            // The first status that shows step progress is photographed once.
            if (!sawSteps && status.StartsWith("Please wait: Testing server capabilities (step ")) {
                sawSteps = true;
                SettleAndShoot(h, "web-server-page-testing");
            }
            // Any dialog ends the wait early; its text is added to the failure message.
            return h.ShownPage() == PAGE_REVIEW || !dialogs.shown.empty();
        },
        60000))
        << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());
    EXPECT_TRUE(sawSteps);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(site.Url(), installer.GetWebAddress());
    EXPECT_EQ(site.Url(), GetAccountRecord().webAddress);
    EXPECT_TRUE(installer.IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));
    // A nonzero first phpVersion entry means the capability test read a PHP version.
    EXPECT_GT(installer.GetServerCapabilities().phpVersion[0], 0);

    // Back from the review and on again at the same address: no second test.
    h.Back();
    ASSERT_EQ(PAGE_HTTP, h.ShownPage());
    EXPECT_EQ(site.Url(), panel->GetUrl()->GetValue());
    h.Next();
    EXPECT_EQ(PAGE_REVIEW, h.ShownPage());
    // No workers after Next means the verified address was not tested again.
    EXPECT_EQ(0u, installer.Workers().GetWorkerCount());

    // Back from the web server page removes what the tests left first.
    h.Back();
    // Two Backs go from the review to the install location; clean-up of the work folder may take
    // time, so the wait runs up to 20 s.
    h.Back();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_INSTALL_LOC; }, 20000));
    EXPECT_FALSE(Exists(workFolder));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WebServerPageTest, SiteAskingForALoginIsTestedAgainWithIt)
{
    LocalSite site("wizard-login");
    if (!site.Runs())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    // Apache asks for a login for everything below the site.
    const std::string users = site.Folder() + ".htpasswd";
    // Writes an htpasswd line, user name and Apache MD5 hash, for the single user the site will
    // accept.
    ASSERT_EQ(
        0,
        system(("printf 'wizard:%s\\n' \"$(openssl passwd -apr1 web-secret-1)\" > '" + users + "'").c_str()));
    {
        std::ofstream access(site.Folder() + ".htaccess");
        access << "AuthType Basic\nAuthName \"wizard test\"\nAuthUserFile " << users
               << "\nRequire valid-user\n";
    }
    WizardHarness h;
    DialogAnswers dialogs;
    int logins = 0;
    // The login dialog is filled with the right credentials and counted; any other dialog gets OK.
    dialogs.answer = [&](wxDialog* dialog) {
        auto* login = dynamic_cast<CHTTPAuthDlg*>(dialog);
        if (!login)
            return wxID_OK;
        ++logins;
        login->m_user = "wizard";
        login->m_password = "web-secret-1";
        return wxID_OK;
    };
    ASSERT_TRUE(PrepareLocalTarget(h, site));
    h.Show(PAGE_HTTP);
    Panel(h)->GetUrl()->SetValue(site.Url());
    h.Next();
    // The first dialog is the expected login, so a second dialog means something failed.
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_REVIEW || dialogs.shown.size() > 1; }, 60000))
        << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());
    // A single login means the retry with the credentials passed.
    EXPECT_EQ(1, logins);
    EXPECT_EQ(1u, dialogs.shown.size());
    // The installer keeps the credentials that worked for later requests.
    EXPECT_EQ("wizard", h.Installer().GetWebUserName());
    EXPECT_EQ("web-secret-1", h.Installer().GetWebPassword());
    EXPECT_TRUE(h.Installer().IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));
}

} // namespace
