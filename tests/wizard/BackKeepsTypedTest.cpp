// Going back keeps what was typed: the account page, the local folder page
// and the web server page are typed into through the X server, left with
// Back and entered again with Next, and show what the user typed, tidied as
// Next would tidy it.
#include "PageTestSupport.h"
#include "ReportingTestSupport.h"
#include "WebServerPageTestSupport.h"

#include "core/Installer.h"
#include "support/TestPackage.h"
#include "wizard/WizardPage_FTP_Account.h"
#include "wizard/WizardPage_HTTP.h"
#include "wizard/WizardPage_Install_Loc.h"
#include "wizard/WizardPage_Local_Remote.h"
#include "wizard/Wizard_Panel_FTP_Account.h"
#include "wizard/Wizard_Panel_HTTP.h"
#include "wizard/Wizard_Panel_Install_Loc.h"

#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

using reporting_test::Type;
using wizard_test::WizardHarness;

namespace
{

class BackKeepsTypedTest : public ::testing::Test
{
  protected:
    void SetUp() override { GetAccountRecord() = CAccountRecord(); }
    void TearDown() override { GetAccountRecord() = CAccountRecord(); }

    // The installation type page with local or remote chosen, then Next.
    static void ChooseTarget(WizardHarness& h, bool local)
    {
        h.Show(PAGE_LOCAL_REMOTE);
        auto* page = static_cast<WizardPage_Local_Remote*>(h.Wizard().GetPage(PAGE_LOCAL_REMOTE));
        wizard_test::ChooseRadio(local ? page->GetPanel()->GetLocalButton()
                                       : page->GetPanel()->GetRemoteButton());
        h.Next();
    }
};

} // namespace

TEST_F(BackKeepsTypedTest, AccountPage)
{
    struct Case {
        bool sftp;
        const char* port;
        const char* storedPort;
    } cases[] = {{false, "2121", "2121"}, {true, "0", "22"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sftp ? "SFTP" : "FTP");
        GetAccountRecord() = CAccountRecord();
        WizardHarness h;
        ChooseTarget(h, false);
        ASSERT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
        auto* page = static_cast<WizardPage_FTP_Account*>(h.Wizard().GetPage(PAGE_FTP_ACCOUNT));
        Wizard_Panel_FTP_Account* panel = page->GetPanel();
        panel->GetNotebook()->SetSelection(c.sftp ? 1 : 0);
        h.Yield();
        const Wizard_Panel_FTP_Account::Tab& tab = panel->GetTab(c.sftp);
        Type(tab.host, " files.example.test ");
        Type(tab.userName, "someone");
        Type(tab.password, "secret");
        Type(tab.port, c.port);
        Type(tab.folder, "public_html/shop");

        h.Back();
        ASSERT_EQ(PAGE_LOCAL_REMOTE, h.ShownPage());
        EXPECT_EQ("files.example.test", GetAccountRecord().host);
        EXPECT_EQ(c.sftp ? PROTOCOL_SFTP : PROTOCOL_FTP, GetAccountRecord().protocol);
        h.Next();
        ASSERT_EQ(PAGE_FTP_ACCOUNT, h.ShownPage());
        EXPECT_EQ(c.sftp, panel->IsSftpSelected());
        EXPECT_EQ("files.example.test", tab.host->GetValue());
        EXPECT_EQ("someone", tab.userName->GetValue());
        EXPECT_EQ("secret", tab.password->GetValue());
        EXPECT_EQ(c.storedPort, tab.port->GetValue());
        EXPECT_EQ("public_html/shop/", tab.folder->GetValue());
        EXPECT_EQ(0u, h.Installer().Workers().GetWorkerCount());
    }
}

TEST_F(BackKeepsTypedTest, LocalFolderPage)
{
    tessaly_test::TempFolder folder;
    WizardHarness h;
    ChooseTarget(h, true);
    ASSERT_EQ(PAGE_INSTALL_LOC, h.ShownPage());
    Wizard_Panel_Install_Loc* panel =
        static_cast<WizardPage_Install_Loc*>(h.Wizard().GetPage(PAGE_INSTALL_LOC))->GetPanel();
    Type(panel->GetFolderField(), "  " + folder.Path() + "/site ");

    h.Back();
    ASSERT_EQ(PAGE_LOCAL_REMOTE, h.ShownPage());
    const wxString tidied = folder.Path() + "/site/";
    EXPECT_EQ(tidied, h.Installer().GetLocalFolder());
    h.Next();
    ASSERT_EQ(PAGE_INSTALL_LOC, h.ShownPage());
    EXPECT_EQ(tidied, panel->GetFolderField()->GetValue());
    // Back asks nothing and creates nothing.
    EXPECT_FALSE(web_page_test::Exists(folder.Path() + "/site"));
}

// A local installation is offered "localhost", not the address an account
// test found for a remote one before; an address the user typed and left
// the page with is kept, and after the folder is checked again it is there.
TEST_F(BackKeepsTypedTest, WebServerPageOfALocalInstallation)
{
    tessaly_test::TempFolder folder;
    WizardHarness h;
    web_page_test::DialogAnswers dialogs;
    h.Installer().SetWebAddress(wxString("http://127.0.0.2/shop/"));
    ChooseTarget(h, true);
    ASSERT_EQ(PAGE_INSTALL_LOC, h.ShownPage());
    Wizard_Panel_Install_Loc* folderPanel =
        static_cast<WizardPage_Install_Loc*>(h.Wizard().GetPage(PAGE_INSTALL_LOC))->GetPanel();
    Type(folderPanel->GetFolderField(), folder.Path());
    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000))
        << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());

    Wizard_Panel_HTTP* panel = static_cast<WizardPage_HTTP*>(h.Wizard().GetPage(PAGE_HTTP))->GetPanel();
    EXPECT_EQ("localhost", panel->GetUrl()->GetValue());
    web_page_test::SettleAndShoot(h, "web-server-page-local");
    Type(panel->GetUrl(), "localhost:8080/site");

    // Back removes what the folder's test left, then leaves.
    h.Back();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_INSTALL_LOC; }, 20000));
    EXPECT_EQ("localhost:8080/site/", h.Installer().GetWebAddress());
    EXPECT_EQ("localhost:8080/site/", GetAccountRecord().webAddress);

    h.Next();
    ASSERT_TRUE(h.WaitFor([&] { return h.ShownPage() == PAGE_HTTP; }, 30000))
        << (dialogs.shown.empty() ? wxString() : dialogs.shown.back());
    EXPECT_EQ("localhost:8080/site/", panel->GetUrl()->GetValue());
    EXPECT_TRUE(dialogs.shown.empty());
}
