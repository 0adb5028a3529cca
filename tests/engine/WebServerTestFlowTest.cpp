// The web server page's decisions around task 6: the address as typed, the
// "not running yet" choice, which flags a new address clears, when the test
// runs at all, a login when the server asks for one, and the clean-up on the
// way back.
#include "engine/flows/WebServerTestFlow.h"
#include "FlowTestSupport.h"
#include "TestTaskContext.h"
#include "state/AccountRecord.h"
#include "transfer/InstallerListener.h"

#include <gtest/gtest.h>

namespace
{

using namespace engine_test;
using Calls = std::vector<std::string>;

// Stands in for the page: each call the flow makes is recorded in the public fields below, and the
// two questions are answered from confirmNoWebServer and giveLogin, which a test sets before the
// call that asks.
class ScriptedWebFrontEnd : public CWebServerTestFrontEnd
{
  public:
    void ShowStatus(const wxString& text) override { status = text; }
    // Each question is kept before it is answered, so prompts can be counted; the not-running-yet
    // test expects two after three Next calls, because the third no longer asks.
    bool ConfirmNoWebServer(const wxString& text) override
    {
        confirmations.push_back(text);
        return confirmNoWebServer;
    }
    void ShowWarning(const wxString& text, const wxString& caption, bool error) override
    {
        warnings.push_back(text);
    }
    // Always fills the same login, so a test can check that the installer stored exactly these
    // strings; giveLogin false plays a user who declines, and the flow then must not retry.
    bool AskWebLogin(wxString& userName, wxString& password) override
    {
        ++loginsAsked;
        userName = "admin";
        password = "web-secret";
        return giveLogin;
    }
    void SetBusy(bool on) override { busy = on; }
    void OnWebServerAccepted() override { ++accepted; }
    void OnWebServerRetry() override { ++retries; }
    void OnWebServerRejected(const wxString& reason) override { rejected.push_back(reason); }
    void OnCleanedUp() override { ++cleanedUp; }

    wxString status;
    std::vector<wxString> confirmations;
    std::vector<wxString> warnings;
    std::vector<wxString> rejected;
    bool confirmNoWebServer = true;
    bool giveLogin = true;
    bool busy = false;
    int loginsAsked = 0;
    int accepted = 0;
    int retries = 0;
    int cleanedUp = 0;
};

// Every test starts from a built remote installation whose package names a post-install page, and
// a flow wired to the recording starter, front end and listener; Reset runs before the tests drive
// it, as it does again inside tests before each new round.
class WebServerTestFlowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        installation.AddTypicalDescriptor();
        installation.Package().AddString(ITEM_POST_INSTALL_PAGE, "install/post-install.php");
        installation.Build();
        installation.Installer().SetRemote(true);
        flow = std::make_unique<CWebServerTestFlow>(installation.Installer(), starter, frontEnd, nullptr,
                                                    nullptr, &listener);
        flow->Reset();
    }
    // The account record is global and the tests check its webAddress, so it is set back to a
    // default record after each test.
    void TearDown() override { GetAccountRecord() = CAccountRecord(); }

    CInstaller& Installer() { return installation.Installer(); }

    TestInstallation installation;
    RecordingStarter starter;
    ScriptedWebFrontEnd frontEnd;
    RecordingListener listener;
    std::unique_ptr<CWebServerTestFlow> flow;
};

TEST(WebServerAddress, NormalisedAsThePageDoes)
{
    struct Case {
        const char* typed;
        const char* normal;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"example.com/shop", "http://example.com/shop/"},
        {" http://127.0.0.2/x ", "http://127.0.0.2/x/"},
        {"HTTPS://Example.com", "HTTPS://Example.com/"},
        {"localhost/site", "localhost/site/"},
        {"https://h/a/", "https://h/a/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.normal, CWebServerTestFlow::NormalizeWebAddress(c.typed)) << c.typed;
}

TEST_F(WebServerTestFlowTest, TestRunsOnceForAnAddress)
{
    // The post-install step is set beforehand so the test can see that starting a test at a new
    // address clears it.
    Installer().SetStep(STEP_POST_INSTALL_SCRIPT, true);
    // A new address starts one web-test job, is stored normalised in both the installer and the
    // account record, and marks the page busy.
    EXPECT_EQ(CWebServerTestFlow::NEXT_TESTING, flow->Next("127.0.0.2/shop", false));
    EXPECT_EQ(Calls{"web-test"}, starter.Take());
    EXPECT_EQ("http://127.0.0.2/shop/", Installer().GetWebAddress());
    EXPECT_EQ("http://127.0.0.2/shop/", GetAccountRecord().webAddress);
    EXPECT_FALSE(Installer().GetStep(STEP_POST_INSTALL_SCRIPT));
    EXPECT_TRUE(frontEnd.busy);

    flow->OnDetectionResult(1);
    EXPECT_TRUE(Installer().IsVerified(VERIFIED_WEB_SERVER_PING));
    flow->OnStepStart(STEP_CAPABILITY_FIRST);
    EXPECT_EQ("Please wait: Testing server capabilities (step 1 of 23)", frontEnd.status);
    flow->OnStepStart(STEP_CAPABILITY_FIRST + 1);
    flow->OnStepStart(STEP_REMOVE_REMOTE);
    EXPECT_EQ(2, CWebServerTestFlow::CapabilityStepCount());
    // Completing the web-server test step is what accepts the server: one accepted call and the
    // combined verification flag.
    flow->OnStepComplete(STEP_WEB_SERVER_TEST);
    EXPECT_EQ(1, frontEnd.accepted);
    EXPECT_TRUE(Installer().IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));

    // The page's own Next goes through; so does the user's at the same address.
    EXPECT_EQ(CWebServerTestFlow::NEXT_LEAVE, flow->Next("127.0.0.2/shop", false));
    // After Reset, the address in its already normalised form counts as the same address, so the
    // flow leaves without starting another job.
    flow->Reset();
    EXPECT_EQ(CWebServerTestFlow::NEXT_LEAVE, flow->Next("http://127.0.0.2/shop/", false));
    EXPECT_TRUE(starter.Take().empty());

    // Another address is tested again.
    EXPECT_EQ(CWebServerTestFlow::NEXT_TESTING, flow->Next("127.0.0.2/other", false));
    EXPECT_FALSE(Installer().IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));
}

TEST_F(WebServerTestFlowTest, NotRunningYetSkipsTheTestAfterConfirmation)
{
    // The first answer declines going on without a web server, so the page stays and the installer
    // still uses one; the second accepts, and the flag is cleared.
    frontEnd.confirmNoWebServer = false;
    EXPECT_EQ(CWebServerTestFlow::NEXT_STAY, flow->Next("", true));
    EXPECT_TRUE(Installer().UsesWebServer());
    frontEnd.confirmNoWebServer = true;
    EXPECT_EQ(CWebServerTestFlow::NEXT_LEAVE, flow->Next("", true));
    EXPECT_FALSE(Installer().UsesWebServer());
    // Once the flag is cleared the message does not come again.
    EXPECT_EQ(CWebServerTestFlow::NEXT_LEAVE, flow->Next("", true));
    EXPECT_EQ(2u, frontEnd.confirmations.size());
    EXPECT_TRUE(starter.Take().empty());
}

TEST_F(WebServerTestFlowTest, EmptyAddressIsRefused)
{
    for (const char* typed : {"", "http://"}) {
        EXPECT_EQ(CWebServerTestFlow::NEXT_STAY, flow->Next(typed, false));
    }
    EXPECT_EQ(2u, frontEnd.warnings.size());
    EXPECT_TRUE(starter.Take().empty());
}

TEST_F(WebServerTestFlowTest, LoginRequestRepeatsTheTestWithTheLogin)
{
    flow->Next("127.0.0.2/private", false);
    starter.Take();
    // ACCESS is the error text that makes the flow ask for a login; the login is stored on the
    // installer and the test is retried once, with no warning.
    flow->OnError("ACCESS");
    EXPECT_EQ(1, frontEnd.loginsAsked);
    EXPECT_EQ("admin", Installer().GetWebUserName());
    EXPECT_EQ("web-secret", Installer().GetWebPassword());
    EXPECT_EQ(1, frontEnd.retries);
    EXPECT_TRUE(frontEnd.warnings.empty());

    frontEnd.giveLogin = false;
    flow->OnError("ACCESS");
    EXPECT_EQ(1, frontEnd.retries);
    EXPECT_EQ(1u, frontEnd.rejected.size());

    // Any other error text gives a warning and a second rejection, and clears the busy state.
    flow->OnError("A folder 'x' has been created, but cannot be located on the web server.");
    EXPECT_EQ(1u, frontEnd.warnings.size());
    EXPECT_EQ(2u, frontEnd.rejected.size());
    EXPECT_FALSE(frontEnd.busy);
}

TEST_F(WebServerTestFlowTest, BackCleansUpOnceThenLeaves)
{
    // With no address, the first Back returns false and starts a delete job, so the page waits for
    // the clean-up before it is left.
    EXPECT_FALSE(flow->Back(""));
    EXPECT_EQ(Calls{"delete"}, starter.Take());
    // A failed undo still warns and still counts as cleaned up, so the second Back returns true
    // without starting another delete.
    flow->OnUndoResult(false);
    ASSERT_EQ(1u, frontEnd.warnings.size());
    EXPECT_TRUE(frontEnd.warnings[0].StartsWith("Error: Failed to clean temporary files"));
    EXPECT_EQ(1, frontEnd.cleanedUp);
    EXPECT_TRUE(flow->Back(""));
    EXPECT_TRUE(starter.Take().empty());
}

// However the page is left, the address stays as typed, and what was tested
// or run at another address counts no more.
TEST_F(WebServerTestFlowTest, AnAddressLeftBehindIsKeptAndItsTestForgotten)
{
    flow->Next("127.0.0.2/shop", false);
    starter.Take();
    flow->OnStepComplete(STEP_WEB_SERVER_TEST);
    ASSERT_TRUE(Installer().IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));
    Installer().SetStep(STEP_POST_INSTALL_SCRIPT, true);

    // Back at the same address: nothing is forgotten.
    flow->Reset();
    // The same address in another spelling, with spaces and no trailing slash, keeps both the
    // verification and the post-install step.
    flow->Back(" http://127.0.0.2/shop ");
    EXPECT_TRUE(Installer().IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));
    EXPECT_TRUE(Installer().GetStep(STEP_POST_INSTALL_SCRIPT));

    flow->Reset();
    flow->Back("127.0.0.2/other");
    EXPECT_EQ("http://127.0.0.2/other/", Installer().GetWebAddress());
    EXPECT_EQ("http://127.0.0.2/other/", GetAccountRecord().webAddress);
    EXPECT_FALSE(Installer().IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES));
    EXPECT_FALSE(Installer().GetStep(STEP_POST_INSTALL_SCRIPT));

    // Nor does a Next that stayed (the user did not confirm going on without
    // a web server) keep the earlier result for the new address.
    flow->Reset();
    flow->Next("127.0.0.2/shop", false);
    starter.Take();
    flow->OnStepComplete(STEP_WEB_SERVER_TEST);
    flow->Reset();
    frontEnd.confirmNoWebServer = false;
    // The declined Next at the third address stays on the page, yet the following Next there
    // starts a new test instead of reusing the result from /shop.
    EXPECT_EQ(CWebServerTestFlow::NEXT_STAY, flow->Next("127.0.0.2/third", true));
    EXPECT_EQ(CWebServerTestFlow::NEXT_TESTING, flow->Next("127.0.0.2/third", false));
}

} // namespace
