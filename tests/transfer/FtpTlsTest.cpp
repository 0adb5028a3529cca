// Explicit TLS on FTP: vsftpd of the hosting stack offers it (and gets the
// login and the files encrypted, its certificate pinned once trusted); the
// plain fault server does not (the login goes in the clear and the user is
// told once per run, or, with TLS required, the server is refused before the
// login). A declined certificate is refused for the rest of the run, which is
// tested with whole runs of tessaly-install (tests/install/ftps_test.sh).
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "support/ScopedEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TransferErrorText.h"
#include "transfer/TrustStore.h"

#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>

namespace
{

using namespace transfer_test;

class FtpTlsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        if (HostingEnv::Get()["TESSALY_FTP_TLS_PIN"].empty())
            GTEST_SKIP() << "the hosting stack's vsftpd offers no TLS (restart it: tests/hosting/hostingctl start)";
        Prompt() = TestTrustPrompt();
        m_unique = UniqueName("ftps");
        m_webDir = HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_unique;
    }
    void TearDown() override
    {
        Prompt() = TestTrustPrompt();
        CCurlManager::SetActiveMode(false);
        CCurlManager::SetFtpTlsRequired(false);
        CCurlManager::SetQuotePaths(true);
        if (!m_webDir.empty())
            RemoveTree(m_webDir);
    }
    // vsftpd's log lines of the logged-in sessions in which marker appeared.
    static std::vector<std::string> ServerLines(const std::string& marker)
    {
        std::ifstream in(HostingEnv::Get()["TESSALY_FTP_LOG"]);
        std::vector<std::string> all;
        std::set<std::string> sessions;
        std::string line;
        while (std::getline(in, line)) {
            all.push_back(line);
            const size_t start = line.find("[pid ");
            if (line.find(marker) != std::string::npos && start != std::string::npos)
                sessions.insert(line.substr(start, line.find(']', start) - start));
        }
        std::vector<std::string> mine;
        for (const std::string& l : all) {
            const size_t start = l.find("[pid ");
            if (start != std::string::npos && sessions.count(l.substr(start, l.find(']', start) - start)))
                mine.push_back(l);
        }
        return mine;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text)
    {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::string m_unique;
    std::string m_webDir;
};

TEST_F(FtpTlsTest, LoginCommandsAndFilesGoOverTlsOnOneConnection)
{
    UseFtpAccount("public_html/");
    CCurlManager session(true);
    const wxString root = CCurlManager::GetFolderUrl(true);
    ASSERT_EQ(session.MakeDirectory(root, wxString::FromUTF8(m_unique), true), 0) << session.GetLastErrorText();
    UseFtpAccount("public_html/" + m_unique + "/");
    const wxString folder = CCurlManager::GetFolderUrl(true);
    const std::string data(200000, 'x');
    ASSERT_EQ(session.UploadBuffer(folder + "passive.txt", data, true), 0) << session.GetLastErrorText();
    wxString back;
    ASSERT_EQ(session.Fetch(folder + "passive.txt", back, -1, true), 0) << session.GetLastErrorText();
    EXPECT_EQ(back.length(), data.size());
    CCurlManager::SetQuotePaths(false); // vsftpd takes the path unquoted only
    ASSERT_EQ(session.ChangePermissions(folder, "passive.txt", "600", true), 0) << session.GetLastErrorText();
    wxString listing;
    ASSERT_EQ(session.Fetch(folder, listing, -1, true), 0) << session.GetLastErrorText();
    EXPECT_NE(listing.Find("passive.txt"), wxNOT_FOUND) << listing;
    CCurlManager::SetActiveMode(true);
    ASSERT_EQ(session.UploadBuffer(folder + "active.txt", "active", true), 0) << session.GetLastErrorText();
    EXPECT_EQ(ReadWholeFile(m_webDir + "/passive.txt"), data);
    EXPECT_EQ(ReadWholeFile(m_webDir + "/active.txt"), "active");
    EXPECT_EQ(ModeOf(m_webDir + "/passive.txt"), 0600);

    // vsftpd takes PBSZ and PROT only on a TLS control connection: the one
    // login of the passive session went after AUTH TLS, and its data
    // connections (listings, upload, download) were protected.
    const std::vector<std::string> lines = ServerLines("MKD " + m_unique);
    EXPECT_EQ(Count(lines, "\"200 PROT now Private.\""), 1);
    EXPECT_EQ(Count(lines, "OK UPLOAD"), 1);
    EXPECT_EQ(Count(lines, "OK DOWNLOAD"), 1);
    EXPECT_EQ(Count(lines, "\"230 Login successful.\""), 1);
    // Active mode logs in over TLS too; its data connection stays plain,
    // which is all libcurl 7.88 can accept there.
    const std::vector<std::string> active = ServerLines(m_unique + "/active.txt");
    EXPECT_EQ(Count(active, "\"200 PROT now Clear.\""), 1);
    EXPECT_EQ(Count(active, "\"230 Login successful.\""), 1);
    EXPECT_EQ(Count(active, "OK UPLOAD"), 1);
    EXPECT_EQ(Prompt().ftpCertificateQuestions, 0);
    EXPECT_TRUE(Prompt().plainLoginNotices.empty());
}

TEST_F(FtpTlsTest, UnknownCertificateIsAskedOnceThenPinned)
{
    // A configuration folder of its own: the server is new to it.
    const std::string config = MakeTempFolder();
    {
        tessaly_test::ScopedEnv configHome("XDG_CONFIG_HOME", config);
        UseFtpAccount("");
        Prompt().trustCertificates = true;
        CCurlManager first(true);
        ASSERT_EQ(first.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), 0) << first.GetLastErrorText();
        EXPECT_EQ(Prompt().ftpCertificateQuestions, 1);
        EXPECT_EQ(Prompt().lastHost, wxString::FromUTF8(HostingEnv::Get()["TESSALY_FTP_HOST"]) +
                                         (HostingEnv::Get()["TESSALY_FTP_PORT"] == "21"
                                              ? wxString()
                                              : ":" + wxString::FromUTF8(HostingEnv::Get()["TESSALY_FTP_PORT"])));
        const std::string pins = ReadWholeFile(GetTrustedHostsPath());
        EXPECT_NE(pins.find(HostingFtpPeer() + " " + HostingEnv::Get()["TESSALY_FTP_TLS_PIN"]), std::string::npos)
            << pins;

        // Pinned: later sessions of this and later runs connect without a question.
        Prompt().trustCertificates = false;
        CCurlManager second;
        wxString listing;
        EXPECT_EQ(second.Fetch(CCurlManager::GetFolderUrl(true), listing), 0) << second.GetLastErrorText();
        EXPECT_EQ(Prompt().ftpCertificateQuestions, 1);
    }
    RemoveTree(config);
}

TEST_F(FtpTlsTest, ChangedCertificateIsRefusedWithoutAQuestion)
{
    const std::string config = MakeTempFolder();
    {
        tessaly_test::ScopedEnv configHome("XDG_CONFIG_HOME", config);
        ASSERT_TRUE(RememberTrustedCertificate(HostingFtpPeer(), "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
        UseFtpAccount("");
        Prompt().trustCertificates = true;
        CCurlManager session(true);
        EXPECT_EQ(session.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), CURLE_SSL_PINNEDPUBKEYNOTMATCH);
        EXPECT_EQ(Prompt().ftpCertificateQuestions, 0);
        EXPECT_EQ(Prompt().certificateQuestions, 0);
        EXPECT_TRUE(session.HostKeyRefused());
        const wxString text = session.GetLastErrorText();
        EXPECT_NE(text.Find("has changed"), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find(wxString::FromUTF8(HostingEnv::Get()["TESSALY_FTP_HOST"])), wxNOT_FOUND) << text;
        // What the user accepted before stays.
        EXPECT_EQ(ReadWholeFile(GetTrustedHostsPath()).find(HostingEnv::Get()["TESSALY_FTP_TLS_PIN"]),
                  std::string::npos);
    }
    RemoveTree(config);
}

TEST_F(FtpTlsTest, PlainServerIsToldOnceAndNotAskedForTlsAgain)
{
    FaultServer server;
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "");
    CCurlManager first(true);
    wxString listing;
    ASSERT_EQ(first.Fetch(CCurlManager::GetFolderUrl(true), listing, -1, true), 0) << first.GetLastErrorText();
    ASSERT_EQ(first.UploadBuffer(CCurlManager::GetFolderUrl(true) + "a.txt", "a", true), 0);
    CCurlManager second(true);
    ASSERT_EQ(second.UploadBuffer(CCurlManager::GetFolderUrl(true) + "b.txt", "b", true), 0)
        << second.GetLastErrorText();

    ASSERT_EQ(Prompt().plainLoginNotices.size(), 1u);
    EXPECT_EQ(Prompt().plainLoginNotices[0],
              wxString::FromUTF8(HostingEnv::Get()["TESSALY_FAULT_FTP_HOST"]) + wxString::Format(":%d", server.Port()));
    // The first connection asked (AUTH TLS, then AUTH SSL); the second,
    // knowing the answer, did not.
    EXPECT_EQ(server.CountCommands("AUTH"), 2);
    EXPECT_EQ(server.CountCommands("USER"), 2);
    EXPECT_EQ(ReadWholeFile(server.Root() + "/b.txt"), "b");
}

TEST_F(FtpTlsTest, RequiredTlsRefusesAPlainServerBeforeTheLogin)
{
    CCurlManager::SetFtpTlsRequired(true);
    FaultServer server;
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "");
    CCurlManager plain(true);
    EXPECT_EQ(plain.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), CURLE_USE_SSL_FAILED);
    EXPECT_EQ(server.CountCommands("USER"), 0);
    EXPECT_EQ(server.CountCommands("PASS"), 0);
    EXPECT_NE(TransferErrorText(plain.GetLastResult()).Find("TLS"), wxNOT_FOUND);
    EXPECT_TRUE(Prompt().plainLoginNotices.empty());

    // A server that offers TLS passes.
    UseFtpAccount("");
    CCurlManager secure(true);
    EXPECT_EQ(secure.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), 0) << secure.GetLastErrorText();
}

} // namespace
