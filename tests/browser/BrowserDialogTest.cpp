// The remote folder browser in a real window against the hosting stack's
// vsftpd and sshd and against private fault FTP servers: the home folder's
// tree, locked folders and links, the web root chosen at once, a new folder
// made on the server, the switch to active mode when passive data
// connections are refused, the SFTP forms of the home folder, and Cancel
// while a slow listing is on its way.
#include "BrowserTestSupport.h"

#include "../wizard/ReportingTestSupport.h"

#include "browserui/BrowserImages.h"
#include "browserui/FTPBrowserNewDlg.h"
#include "state/AccountRecord.h"
#include "support/HostingEnv.h"
#include "support/ScopedEnv.h"
#include "support/TestPackage.h"
#include "transfer/CurlManager.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

using namespace browser_test;
using reporting_test::Click;
using reporting_test::Pump;

namespace
{

// stat follows symbolic links, so a link to a folder counts as a folder. A missing path gives
// false.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void Shell(const std::string& command)
{
    // A fatal assertion in a void helper returns only from the helper, so the calling test goes on
    // after a failed command.
    ASSERT_EQ(system(command.c_str()), 0) << command;
}

// Answers the trust questions (a new SFTP host key, the FTP server's
// certificate that does not verify, a plain FTP server) with Yes, counting
// them.
class TrustNewKeys : public wxModalDialogHook
{
  public:
    // The hook is registered for the object's whole life. As a fixture member it covers every
    // dialog in each test.
    TrustNewKeys() { Register(); }
    ~TrustNewKeys() override { Unregister(); }
    int asked = 0;

  protected:
    int Enter(wxDialog* dialog) override
    {
        // Titles must match exactly. Any other dialog gets wxID_NONE and is shown normally, so a
        // renamed trust dialog would appear on screen instead of being answered.
        if (dialog->GetTitle() != "New SFTP Host Key" && dialog->GetTitle() != "Certificate Not Verified" &&
            dialog->GetTitle() != "FTP Without Encryption")
            return wxID_NONE;
        ++asked;
        // wxID_YES ends the dialog without showing it, as if Yes had been pressed.
        return wxID_YES;
    }
    void Exit(wxDialog*) override {}
};

// The message boxes shown, but for the notice that a server offers no TLS
// (the fault server's case).
std::vector<wxString> Messages(const reporting_test::MessageBoxes& boxes)
{
    std::vector<wxString> messages;
    for (const auto& box : boxes.shown) {
        // The notice is matched by substring, so any message containing this text is dropped.
        if (!box.message.Contains("does not offer encryption"))
            messages.push_back(box.message);
    }
    return messages;
}

class BrowserDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The hosting variables stay empty when the stack is not running. HostingRuns checks
        // exactly that.
        m_hosting = tessaly_test::HostingEnv::Get().Variables();
        CCurlManager::GlobalInit();
        // Passive mode is reset because RefusedPassiveModeSwitchesToActive leaves active mode
        // switched on globally.
        CCurlManager::SetActiveMode(false);
        GetAccountRecord() = CAccountRecord();
        GetAccountRecord().protocol = PROTOCOL_FTP;
        // The process ID makes the names created on the server unique to this run, and TearDown
        // deletes by the same tag.
        m_tag = "browse-" + std::to_string(getpid());
    }

    void TearDown() override
    {
        CCurlManager::SetActiveMode(false);
        GetAccountRecord() = CAccountRecord();
        if (!m_hosting["TESSALY_HOME"].empty()) {
            const std::string home = m_hosting["TESSALY_HOME"];
            // Read access comes back before deletion because rm -rf cannot list a folder left at
            // mode 000. The quotes close before each -*, so the shell expands the tag's names, and
            // errors are discarded.
            system(("chmod -R u+rwx '" + home + "/" + m_tag + "-locked' 2>/dev/null; rm -rf '" + home + "/" +
                    m_tag + "'-* '" + m_hosting["TESSALY_WEB_ROOT"] + "/" + m_tag + "'-*")
                       .c_str());
        }
        // This runs after every test, including those that cancelled mid-listing.
        EXPECT_EQ(CFTPBrowserThreadManager::LiveThreads(), 0) << "a browser thread outlived its dialog";
    }

    bool HostingRuns() { return !m_hosting["TESSALY_HOME"].empty(); }

    std::unique_ptr<CFTPBrowserDlg> OpenFtp(LogLines& log, const std::string& host, int port,
                                            const std::string& user, const std::string& password)
    {
        // The log's sink collects the dialog's log lines, which tests then search with Contains.
        return std::make_unique<CFTPBrowserDlg>(nullptr, log.Sink(), host, user, password, port,
                                                "Browser Test", 10027, "Browse for FTP folder",
                                                wxSize(400, 300));
    }

    std::unique_ptr<CFTPBrowserDlg> OpenHostingFtp(LogLines& log)
    {
        return OpenFtp(log, m_hosting["TESSALY_FTP_HOST"], std::stoi(m_hosting["TESSALY_FTP_PORT"]),
                       m_hosting["TESSALY_FTP_USER"], m_hosting["TESSALY_FTP_PASS"]);
    }

    std::map<std::string, std::string> m_hosting;
    std::string m_tag;
    // Trusted keys and certificates stay with the test.
    tessaly_test::TempFolder m_config;
    tessaly_test::ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_config.Path()};
    TrustNewKeys m_trust;
};

} // namespace

TEST_F(BrowserDialogTest, HomeTreeShowsLinksLockedFoldersAndSelectsTheWebRoot)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    const std::string home = m_hosting["TESSALY_HOME"];
    const std::string owner = m_hosting["TESSALY_WEB_USER"];
    // A folder the account may not enter, a link to a folder, a link to a
    // file, and a folder with one inside.
    Shell("cd '" + home + "' && mkdir " + m_tag + "-locked " + m_tag + "-plain " + m_tag +
          "-plain/inner && touch " + m_tag + "-file && ln -s public_html " + m_tag + "-link && ln -s " +
          m_tag + "-file " + m_tag + "-filelink && chown -h " + owner + ": " + m_tag + "-* " + m_tag +
          "-plain/inner && chmod 000 " + m_tag + "-locked");
    LogLines log;
    reporting_test::MessageBoxes boxes;
    auto dialog = OpenHostingFtp(log);
    EXPECT_EQ(dialog->GetTitle(), "Browse for FTP folder");
    // This is read before the modal loop starts, so it is the dialog's first state. It is compared
    // at the end with the later status.
    EXPECT_EQ(dialog->GetStatusLine()->GetLabel(), "Connecting to server...");
    wxString statusWhenConnected;

    // RunModal runs the lambda while the dialog is modal, and its result is compared with wxID_OK
    // at the end.
    const int result = RunModal(*dialog, [&](CFTPBrowserDlg& d) {
        ASSERT_TRUE(WaitUntilBrowsing(d));
        wxTreeCtrl* tree = d.GetTree();
        const wxTreeItemId root = tree->GetRootItem();
        EXPECT_EQ(tree->GetItemText(root), "Home");
        EXPECT_EQ(d.GetItemPath(root), "/");
        EXPECT_TRUE(tree->IsExpanded(root));
        // The usual web root is chosen at once.
        const wxTreeItemId selected = tree->GetSelection();
        ASSERT_TRUE(selected.IsOk());
        EXPECT_EQ(tree->GetItemText(selected), "public_html");
        EXPECT_EQ(d.GetItemPath(selected), "/public_html");

        const wxTreeItemId link = FindChild(tree, root, m_tag + "-link");
        ASSERT_TRUE(link.IsOk());
        EXPECT_EQ(tree->GetItemImage(link), BROWSER_IMAGE_LINK);
        EXPECT_EQ(tree->GetItemImage(link, wxTreeItemIcon_Selected), BROWSER_IMAGE_LINK_SELECTED);
        // The link to a file and the plain file must both be absent, because the tree lists only
        // folders and links to folders.
        EXPECT_FALSE(FindChild(tree, root, m_tag + "-filelink").IsOk()) << "a link to a file is no folder";
        EXPECT_FALSE(FindChild(tree, root, m_tag + "-file").IsOk());
        EXPECT_FALSE(FindChild(tree, root, "..").IsOk()) << "nothing leads out of the account's folder";

        // Opening the root listed its folders in the background: the locked
        // one shows the lock without a word, the plain one its folder.
        const wxTreeItemId locked = FindChild(tree, root, m_tag + "-locked");
        const wxTreeItemId plain = FindChild(tree, root, m_tag + "-plain");
        ASSERT_TRUE(locked.IsOk());
        ASSERT_TRUE(plain.IsOk());
        // The lock icon arrives from a background listing, so the test waits up to 10 seconds
        // rather than checking at once.
        EXPECT_TRUE(Pump(10000, [&] { return tree->GetItemImage(locked) == BROWSER_IMAGE_LOCKED; }));
        EXPECT_EQ(tree->GetItemImage(locked, wxTreeItemIcon_Selected), BROWSER_IMAGE_LOCKED);
        EXPECT_TRUE(Pump(10000, [&] { return d.IsPopulated(plain); }));
        EXPECT_EQ(tree->GetItemImage(plain), BROWSER_IMAGE_FOLDER);

        // A double click opens the plain folder, whose child was listed already.
        ClickItem(tree, plain, true);
        EXPECT_TRUE(Pump(5000, [&] { return tree->IsExpanded(plain); }));
        EXPECT_TRUE(FindChild(tree, plain, "inner").IsOk());
        // A double click on the locked folder asks the server again, quietly.
        ClickItem(tree, locked, true);
        // Waiting a fixed 1.5 seconds lets any answer to the second request arrive before the icon
        // and the messages are checked.
        Pump(1500);
        EXPECT_EQ(tree->GetItemImage(locked), BROWSER_IMAGE_LOCKED);
        EXPECT_TRUE(Messages(boxes).empty());
        // A single click selects the link. The path it yields, the link's own path rather than its
        // target, is checked after OK.
        ClickItem(tree, link);
        statusWhenConnected = d.GetStatusLine()->GetLabel();
        reporting_test::Screenshot("browser-ftp-home");
        Click(d.FindWindow(CFTPBrowserDlg::ID_OK));
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog->GetResultPath(), wxString("/" + m_tag + "-link"));
    EXPECT_FALSE(statusWhenConnected.StartsWith("Connecting"));
}

TEST_F(BrowserDialogTest, NewFolderRefusesNamesThatLeaveTheFolderAndIsCreatedOnTheServer)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    LogLines log;
    reporting_test::MessageBoxes boxes;
    auto dialog = OpenHostingFtp(log);
    const std::string name = m_tag + "-new";
    std::vector<std::string> refused;

    const int result = RunModal(*dialog, [&](CFTPBrowserDlg& d) {
        ASSERT_TRUE(WaitUntilBrowsing(d));
        wxTreeCtrl* tree = d.GetTree();
        ASSERT_EQ(tree->GetItemText(tree->GetSelection()), "public_html");
        WhenOnTop newFolder([](wxDialog* top) { return dynamic_cast<CFTPBrowserNewDlg*>(top) != nullptr; },
                            [&](wxDialog* top) {
                                auto* dlg = static_cast<CFTPBrowserNewDlg*>(top);
                                EXPECT_EQ(dlg->GetTitle(), "New FTP folder");
                                EXPECT_EQ(dlg->GetParentPath(), "/public_html");
                                reporting_test::ExpectFieldsLabelled(dlg);
                                // Typed and confirmed with Enter or OK, each is refused.
                                const char* bad[] = {"..", "a/b", "#notes", "x;y", "~", "back\\slash", "   "};
                                // Confirmation alternates between Enter and OK, so four names are
                                // tried with the key and three with the button.
                                bool enter = true;
                                for (const char* text : bad) {
                                    const size_t before = boxes.shown.size();
                                    reporting_test::Type(dlg->GetNameField(), text);
                                    if (enter)
                                        reporting_test::Key(dlg->GetNameField(), WXK_RETURN);
                                    else
                                        Click(dlg->FindWindow(CFTPBrowserNewDlg::ID_OK));
                                    enter = !enter;
                                    // A name counts as refused only if a message box shows up
                                    // within one second.
                                    Pump(1000, [&] { return boxes.shown.size() > before; });
                                    if (boxes.shown.size() > before)
                                        refused.push_back(text);
                                    // Whether or not a box appeared, the dialog must still be
                                    // open, so no bad name was accepted.
                                    EXPECT_TRUE(dlg->IsModal()) << "accepted " << text;
                                }
                                // The surrounding spaces must be trimmed, since the item and the
                                // server folder are expected under the bare name.
                                reporting_test::Type(dlg->GetNameField(), "  " + name + " ");
                                reporting_test::Screenshot("browser-new-folder");
                                reporting_test::Key(dlg->GetNameField(), WXK_RETURN);
                            });
        Click(d.FindWindow(CFTPBrowserDlg::ID_MAKE_FOLDER));
        // Done reports that the on-top callback has finished, which means the name dialog was
        // answered.
        EXPECT_TRUE(Pump(20000, [&] { return newFolder.Done(); }));
        Pump(500);
        // Shown at once below the selected folder, selected, before the
        // server has answered.
        const wxTreeItemId added = tree->GetSelection();
        ASSERT_TRUE(added.IsOk());
        EXPECT_EQ(tree->GetItemText(added), wxString(name));
        EXPECT_EQ(d.GetItemPath(added), wxString("/public_html/" + name));
        // The new folder is confirmed on disk through the web root, not only in the tree.
        EXPECT_TRUE(Pump(10000, [&] { return IsFolder(m_hosting["TESSALY_WEB_ROOT"] + "/" + name); }));
        reporting_test::Screenshot("browser-after-new-folder");
        Click(d.FindWindow(CFTPBrowserDlg::ID_OK));
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(refused.size(), 7u);
    // Every box, including those for the seven refusals, must be this one message, so creating the
    // folder raised none.
    for (const auto& box : boxes.shown) {
        EXPECT_EQ(box.message, "Please enter a valid folder name and try again.");
        EXPECT_EQ(box.caption, "Setup");
    }
    EXPECT_EQ(dialog->GetResultPath(), wxString("/public_html/" + name));
    EXPECT_TRUE(IsFolder(m_hosting["TESSALY_WEB_ROOT"] + "/" + name));
}

TEST_F(BrowserDialogTest, RefusedPassiveModeSwitchesToActive)
{
    // Both EPSV and PASV are answered with 500, so every passive data connection fails.
    FaultServer server({"--refuse", "EPSV:*:500", "--refuse", "PASV:*:500"});
    ASSERT_TRUE(server.Running());
    Shell("mkdir -p '" + server.Root() + "/site/inner'");
    LogLines log;
    reporting_test::MessageBoxes boxes;
    auto dialog = OpenFtp(log, "127.0.0.5", server.Port(), "tessaly", "tessaly-pass-1");

    RunModal(*dialog, [&](CFTPBrowserDlg& d) {
        ASSERT_TRUE(WaitUntilBrowsing(d));
        const wxTreeItemId site = FindChild(d.GetTree(), d.GetTree()->GetRootItem(), "site");
        ASSERT_TRUE(site.IsOk());
        // The workers list in active mode too.
        EXPECT_TRUE(Pump(10000, [&] { return d.IsPopulated(site); }));
        EXPECT_TRUE(FindChild(d.GetTree(), site, "inner").IsOk());
        Click(d.FindWindow(CFTPBrowserDlg::ID_CANCEL));
    });
    EXPECT_TRUE(log.Contains("FTP Browser: Unable to connect. Firewall problem? Switching mode"));
    // The failure must lead straight to a mode switch, not to a retry with a longer timeout.
    EXPECT_FALSE(log.Contains("Increasing timeout"));
    EXPECT_TRUE(CCurlManager::IsActiveMode()) << "later transfers keep the mode that worked";
    const std::string commands = server.LogText();
    // EPRT in the server's command log shows that an active data connection was actually
    // requested.
    EXPECT_NE(commands.find("> EPRT"), std::string::npos) << commands;
    EXPECT_TRUE(Messages(boxes).empty());
}

TEST_F(BrowserDialogTest, SftpHomeIsTildeAndItsFoldersAreBelowIt)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    // The protocol is read from the shared account record. This is why the dialog's title becomes
    // the SFTP one at 866 even though an FTP title is passed.
    GetAccountRecord().protocol = PROTOCOL_SFTP;
    struct Choice {
        bool home;
        wxString path;
    };
    // The first run keeps the preselected public_html and gets "/public_html", not
    // "/~/public_html". The second run selects the root and gets "/~".
    for (const Choice& choice : {Choice{false, "/public_html"}, Choice{true, "/~"}}) {
        LogLines log;
        CFTPBrowserDlg dialog(nullptr, log.Sink(), m_hosting["TESSALY_SFTP_HOST"],
                              m_hosting["TESSALY_SFTP_USER"], m_hosting["TESSALY_SFTP_PASS"],
                              std::stoi(m_hosting["TESSALY_SFTP_PORT"]), "Browser Test", 10027,
                              "Browse for FTP folder");
        EXPECT_EQ(dialog.GetTitle(), "Browse for SFTP folder");
        const int result = RunModal(dialog, [&](CFTPBrowserDlg& d) {
            ASSERT_TRUE(WaitUntilBrowsing(d));
            wxTreeCtrl* tree = d.GetTree();
            // For SFTP the root's path is "/~", not "/" as for FTP.
            EXPECT_EQ(d.GetItemPath(tree->GetRootItem()), "/~");
            EXPECT_EQ(tree->GetItemText(tree->GetSelection()), "public_html");
            EXPECT_FALSE(FindChild(tree, tree->GetRootItem(), "..").IsOk());
            EXPECT_FALSE(FindChild(tree, tree->GetRootItem(), ".").IsOk());
            if (choice.home)
                ClickItem(tree, tree->GetRootItem());
            else
                reporting_test::Screenshot("browser-sftp-home");
            Click(d.FindWindow(CFTPBrowserDlg::ID_OK));
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(dialog.GetResultPath(), choice.path);
    }
    // Asked once; the second browser found the key remembered.
    EXPECT_EQ(m_trust.asked, 1);
}

TEST_F(BrowserDialogTest, SftpFolderThatExistsIsReportedAsSuch)
{
    if (!HostingRuns())
        GTEST_SKIP() << "the hosting stack is not running: tests/hosting/hostingctl start";
    GetAccountRecord().protocol = PROTOCOL_SFTP;
    reporting_test::MessageBoxes boxes;
    LogLines log;
    CFTPBrowserDlg dialog(nullptr, log.Sink(), m_hosting["TESSALY_SFTP_HOST"], m_hosting["TESSALY_SFTP_USER"],
                          m_hosting["TESSALY_SFTP_PASS"], std::stoi(m_hosting["TESSALY_SFTP_PORT"]),
                          "Browser Test", 10027, "Browse for FTP folder");
    RunModal(dialog, [&](CFTPBrowserDlg& d) {
        ASSERT_TRUE(WaitUntilBrowsing(d));
        // The root is the parent; "public_html" is there already.
        ClickItem(d.GetTree(), d.GetTree()->GetRootItem());
        WhenOnTop newFolder([](wxDialog* top) { return dynamic_cast<CFTPBrowserNewDlg*>(top) != nullptr; },
                            [&](wxDialog* top) {
                                auto* dlg = static_cast<CFTPBrowserNewDlg*>(top);
                                EXPECT_EQ(dlg->GetTitle(), "New SFTP folder");
                                EXPECT_EQ(dlg->GetParentPath(), "/");
                                reporting_test::Type(dlg->GetNameField(), "public_html");
                                Click(dlg->FindWindow(CFTPBrowserNewDlg::ID_OK));
                            });
        Click(d.FindWindow(CFTPBrowserDlg::ID_MAKE_FOLDER));
        // The wait ends only when the name dialog is done and a message other than the TLS notice
        // has appeared.
        EXPECT_TRUE(Pump(10000, [&] { return newFolder.Done() && !Messages(boxes).empty(); }));
        Click(d.FindWindow(CFTPBrowserDlg::ID_CANCEL));
    });
    ASSERT_EQ(Messages(boxes).size(), 1u);
    EXPECT_EQ(Messages(boxes)[0], "An error occurred while creating a folder.\nDirectory already exists");
    EXPECT_EQ(boxes.shown.back().caption, "Setup");
    // No second item of the same name.
    EXPECT_EQ(dialog.GetResultPath(), "");
}

TEST_F(BrowserDialogTest, CancelDuringASlowListingEndsEveryThreadAtOnce)
{
    FaultServer server;
    ASSERT_TRUE(server.Running());
    // Three nested levels: slow, deeper and deepest.
    Shell("mkdir -p '" + server.Root() + "/slow/deeper/deepest'");
    LogLines log;
    reporting_test::MessageBoxes boxes;
    auto dialog = OpenFtp(log, "127.0.0.5", server.Port(), "tessaly", "tessaly-pass-1");
    std::chrono::steady_clock::time_point pressed;

    RunModal(*dialog, [&](CFTPBrowserDlg& d) {
        ASSERT_TRUE(WaitUntilBrowsing(d));
        wxTreeCtrl* tree = d.GetTree();
        const wxTreeItemId slow = FindChild(tree, tree->GetRootItem(), "slow");
        ASSERT_TRUE(slow.IsOk());
        // Waiting for slow to be populated means its child deeper was listed before any delay
        // begins.
        ASSERT_TRUE(Pump(10000, [&] { return d.IsPopulated(slow); }));
        // From now on every reply takes three seconds; selecting "slow"
        // sends the listing of "deeper" on its way.
        server.Control("{\"delay_ms\": 3000}");
        // Searching from the log's current length ignores commands that were sent before the
        // click.
        const size_t logged = server.LogText().size();
        ClickItem(tree, slow);
        EXPECT_TRUE(
            Pump(10000, [&] { return server.LogText().find("deeper", logged) != std::string::npos; }));
        // deeper is still unpopulated, so its listing is in flight when Cancel is pressed.
        EXPECT_FALSE(d.IsPopulated(FindChild(tree, slow, "deeper")));
        reporting_test::Screenshot("browser-slow-listing");
        pressed = std::chrono::steady_clock::now();
        Click(d.FindWindow(CFTPBrowserDlg::ID_CANCEL));
    });
    const auto waited = std::chrono::steady_clock::now() - pressed;
    // The 1500 ms limit is half the three-second reply delay, so Cancel cannot have waited for the
    // pending answer.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1500);
    EXPECT_EQ(CFTPBrowserThreadManager::LiveThreads(), 0);
    // Destroying the dialog here lets the pump below deliver any events that were still queued.
    dialog.reset();
    // Nothing of the cancelled listing reaches the user afterwards.
    Pump(500);
    EXPECT_TRUE(Messages(boxes).empty());
}
