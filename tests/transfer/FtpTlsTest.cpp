// Explicit TLS on FTP: vsftpd of the hosting stack offers it (and gets the
// login and the files encrypted, its certificate pinned once trusted, and is
// recorded as offering TLS); the fault server does not, and refuses AUTH.
// Seen for the first time, such a server is asked about before the login
// (Yes is remembered, No refuses it); recorded as offering TLS before, or
// pinned, it is refused without a question; with TLS required it is refused
// before the login, and so is active mode where libcurl cannot encrypt its
// data connections. Each refusal is checked in the server's log: no USER.
// A declined certificate is refused for the rest of the run, which is tested
// with whole runs of tessaly-install (tests/install/ftps_test.sh).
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
            GTEST_SKIP()
                << "the hosting stack's vsftpd offers no TLS (restart it: tests/hosting/hostingctl start)";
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
    static int Count(const std::vector<std::string>& lines, const std::string& text)
    {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Runs body with a configuration folder of its own: the servers it
    // records are forgotten afterwards.
    template <class F> static void WithPrivateConfig(F body)
    {
        const std::string config = MakeTempFolder();
        {
            tessaly_test::ScopedEnv configHome("XDG_CONFIG_HOME", config);
            body();
        }
        RemoveTree(config);
    }
    static std::string FaultPeer(const FaultServer& server)
    {
        return HostingEnv::Get()["TESSALY_FAULT_FTP_HOST"] + ":" + std::to_string(server.Port());
    }
    static int Connections(const FaultServer& server)
    {
        int count = 0;
        for (const std::string& line : server.Log())
            count += line.find(" * connect from") != std::string::npos ? 1 : 0;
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
    ASSERT_EQ(session.MakeDirectory(root, wxString::FromUTF8(m_unique), true), 0)
        << session.GetLastErrorText();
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
    EXPECT_EQ(ReadFile(m_webDir + "/passive.txt"), data);
    EXPECT_EQ(ReadFile(m_webDir + "/active.txt"), "active");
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
    EXPECT_TRUE(Prompt().plainLoginQuestions.empty());
    // Recorded: a refusal of TLS from now on is refused in turn.
    EXPECT_EQ(GetFtpServerTls(HostingFtpPeer()), EFtpServerTls::OFFERED);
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
        ASSERT_EQ(first.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), 0)
            << first.GetLastErrorText();
        EXPECT_EQ(Prompt().ftpCertificateQuestions, 1);
        EXPECT_EQ(Prompt().lastHost,
                  wxString::FromUTF8(HostingEnv::Get()["TESSALY_FTP_HOST"]) +
                      (HostingEnv::Get()["TESSALY_FTP_PORT"] == "21"
                           ? wxString()
                           : ":" + wxString::FromUTF8(HostingEnv::Get()["TESSALY_FTP_PORT"])));
        const std::string pins = ReadFile(GetTrustedHostsPath());
        EXPECT_NE(pins.find(HostingFtpPeer() + " " + HostingEnv::Get()["TESSALY_FTP_TLS_PIN"]),
                  std::string::npos)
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
        ASSERT_TRUE(RememberTrustedCertificate(HostingFtpPeer(),
                                               "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
        UseFtpAccount("");
        Prompt().trustCertificates = true;
        CCurlManager session(true);
        EXPECT_EQ(session.DirectoryExists(CCurlManager::GetServerUrl(), "/", true),
                  CURLE_SSL_PINNEDPUBKEYNOTMATCH);
        EXPECT_EQ(Prompt().ftpCertificateQuestions, 0);
        EXPECT_EQ(Prompt().certificateQuestions, 0);
        EXPECT_TRUE(session.HostKeyRefused());
        const wxString text = session.GetLastErrorText();
        EXPECT_NE(text.Find("has changed"), wxNOT_FOUND) << text;
        EXPECT_NE(text.Find(wxString::FromUTF8(HostingEnv::Get()["TESSALY_FTP_HOST"])), wxNOT_FOUND) << text;
        // What the user accepted before stays.
        EXPECT_EQ(ReadFile(GetTrustedHostsPath()).find(HostingEnv::Get()["TESSALY_FTP_TLS_PIN"]),
                  std::string::npos);
    }
    RemoveTree(config);
}

TEST_F(FtpTlsTest, PlainServerSeenFirstIsAskedBeforeTheLogin)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "answered Yes" : "answered No");
        WithPrivateConfig([&] {
            Prompt() = TestTrustPrompt();
            Prompt().allowPlainFtp = yes;
            FaultServer server;
            ASSERT_TRUE(server.Running());
            UseFaultAccount(server.Port(), "");
            int usersWhenAsked = -1;
            Prompt().whenAskedPlain = [&] { usersWhenAsked = server.CountCommands("USER"); };
            const wxString folder = CCurlManager::GetFolderUrl(true);
            CCurlManager first(true);
            const int rc = first.UploadBuffer(folder + "a.txt", "a", true);
            ASSERT_EQ(Prompt().plainLoginQuestions.size(), 1u);
            EXPECT_EQ(Prompt().plainLoginQuestions[0],
                      wxString::FromUTF8(HostingEnv::Get()["TESSALY_FAULT_FTP_HOST"]) +
                          wxString::Format(":%d", server.Port()));
            EXPECT_EQ(usersWhenAsked, 0) << "the question comes before the login";
            if (!yes) {
                EXPECT_EQ(rc, CURLE_USE_SSL_FAILED);
                EXPECT_TRUE(first.HostKeyRefused());
                const wxString text = first.GetLastErrorText();
                EXPECT_NE(text.Find("does not offer encryption (TLS)"), wxNOT_FOUND) << text;
                EXPECT_NE(text.Find("The login was not sent."), wxNOT_FOUND) << text;
                // The session asks once; its later operations are refused.
                wxString listing;
                EXPECT_EQ(first.Fetch(folder, listing, -1, true), CURLE_USE_SSL_FAILED);
                EXPECT_EQ(Prompt().plainLoginQuestions.size(), 1u);
                EXPECT_EQ(server.CountCommands("USER"), 0);
                EXPECT_EQ(server.CountCommands("PASS"), 0);
                EXPECT_EQ(GetFtpServerTls(FaultPeer(server)), EFtpServerTls::UNKNOWN);
                return;
            }
            ASSERT_EQ(rc, 0) << first.GetLastErrorText();
            EXPECT_EQ(ReadFile(server.Root() + "/a.txt"), "a");
            EXPECT_EQ(GetFtpServerTls(FaultPeer(server)), EFtpServerTls::PLAIN_ALLOWED);
            EXPECT_NE(ReadFile(GetFtpServersPath()).find(FaultPeer(server) + " plain"), std::string::npos);
            // Remembered: another session neither asks nor asks for TLS again.
            CCurlManager second(true);
            ASSERT_EQ(second.UploadBuffer(folder + "b.txt", "b", true), 0) << second.GetLastErrorText();
            EXPECT_EQ(Prompt().plainLoginQuestions.size(), 1u);
            EXPECT_TRUE(Prompt().plainLoginNotices.empty());
            // The first connection asked for TLS (AUTH TLS, then AUTH SSL)
            // and failed before the login; the plain one and the second
            // session's did not ask.
            EXPECT_EQ(server.CountCommands("AUTH"), 2);
            EXPECT_EQ(server.CountCommands("USER"), 2);
        });
    }
}

TEST_F(FtpTlsTest, PlainServerAllowedInAnEarlierRunIsNotAskedAgain)
{
    WithPrivateConfig([&] {
        FaultServer server;
        ASSERT_TRUE(server.Running());
        UseFaultAccount(server.Port(), "");
        ASSERT_TRUE(RememberFtpServerTls(FaultPeer(server), EFtpServerTls::PLAIN_ALLOWED));
        for (const bool active : {false, true}) {
            CCurlManager::SetActiveMode(active);
            CCurlManager session(true);
            const std::string name = active ? "active.txt" : "passive.txt";
            ASSERT_EQ(
                session.UploadBuffer(CCurlManager::GetFolderUrl(true) + wxString::FromUTF8(name), name, true),
                0)
                << session.GetLastErrorText();
            EXPECT_EQ(ReadFile(server.Root() + "/" + name), name);
        }
        EXPECT_TRUE(Prompt().plainLoginQuestions.empty());
        // Told once for the record: the login went unencrypted.
        ASSERT_EQ(Prompt().plainLoginNotices.size(), 1u);
        // Still asked for TLS once, in case it offers it now.
        EXPECT_EQ(server.CountCommands("AUTH"), 2);
        EXPECT_EQ(server.CountCommands("USER"), 2);
    });
}

TEST_F(FtpTlsTest, ServerThatOfferedTlsBeforeIsRefusedWhenItNowRefusesIt)
{
    // The fault server refuses AUTH as a server does whose TLS an attacker
    // strips; the prompt would let a plain server in, were it asked.
    struct Case {
        const char* name;
        bool pinned;
        bool active;
    };
    for (const Case& c : {Case{"recorded", false, false}, Case{"recorded, active mode", false, true},
                          Case{"pinned", true, false}}) {
        SCOPED_TRACE(c.name);
        WithPrivateConfig([&] {
            Prompt() = TestTrustPrompt();
            FaultServer server;
            ASSERT_TRUE(server.Running());
            UseFaultAccount(server.Port(), "");
            const std::string peer = FaultPeer(server);
            if (c.pinned)
                ASSERT_TRUE(RememberTrustedCertificate(peer, HostingEnv::Get()["TESSALY_FTP_TLS_PIN"]));
            else
                ASSERT_TRUE(RememberFtpServerTls(peer, EFtpServerTls::OFFERED));
            CCurlManager::SetActiveMode(c.active);
            CCurlManager session(true);
            EXPECT_EQ(session.UploadBuffer(CCurlManager::GetFolderUrl(true) + "a.txt", "a", true),
                      CURLE_USE_SSL_FAILED);
            EXPECT_TRUE(session.HostKeyRefused());
            const wxString text = session.GetLastErrorText();
            EXPECT_NE(text.Find(wxString::FromUTF8(peer) + " offered encryption (TLS) before"), wxNOT_FOUND)
                << text;
            EXPECT_NE(text.Find(wxString::FromUTF8(c.pinned ? GetTrustedHostsPath() : GetFtpServersPath())),
                      wxNOT_FOUND)
                << text;
            EXPECT_TRUE(Prompt().plainLoginQuestions.empty());
            EXPECT_GE(server.CountCommands("AUTH"), 1);
            EXPECT_EQ(server.CountCommands("USER"), 0);
            EXPECT_EQ(server.CountCommands("PASS"), 0);
            // Nor does a later answer turn it into a plain server.
            EXPECT_FALSE(RememberFtpServerTls(peer, EFtpServerTls::PLAIN_ALLOWED));
            CCurlManager::SetActiveMode(false);
        });
    }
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
    EXPECT_TRUE(Prompt().plainLoginQuestions.empty());

    // A server that offers TLS passes.
    UseFtpAccount("");
    CCurlManager secure(true);
    EXPECT_EQ(secure.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), 0)
        << secure.GetLastErrorText();
}

TEST_F(FtpTlsTest, RequiredTlsInActiveModeEncryptsTheDataOrSendsNothing)
{
    // What libcurl does: PROT P in active mode against vsftpd, with the
    // server's pin. Where it fails, the session must refuse the combination.
    const std::string pin = HostingEnv::Get()["TESSALY_FTP_TLS_PIN"];
    CURL* raw = curl_easy_init();
    ASSERT_NE(raw, nullptr);
    const std::string url = "ftp://" + HostingEnv::Get()["TESSALY_FTP_HOST"] + ":" +
                            HostingEnv::Get()["TESSALY_FTP_PORT"] + "/public_html/";
    curl_easy_setopt(raw, CURLOPT_URL, url.c_str());
    curl_easy_setopt(raw, CURLOPT_USERNAME, HostingEnv::Get()["TESSALY_FTP_USER"].c_str());
    curl_easy_setopt(raw, CURLOPT_PASSWORD, HostingEnv::Get()["TESSALY_FTP_PASS"].c_str());
    curl_easy_setopt(raw, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(raw, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(raw, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(raw, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(raw, CURLOPT_PINNEDPUBLICKEY, pin.c_str());
    curl_easy_setopt(raw, CURLOPT_FTPPORT, "-");
    // Where it fails, it may wait for the server until the time limit.
    curl_easy_setopt(raw, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(
        raw, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    const CURLcode listed = curl_easy_perform(raw);
    curl_easy_cleanup(raw);
    EXPECT_EQ(listed == CURLE_OK, CCurlManager::FtpActiveModeProtectsData()) << curl_easy_strerror(listed);

    CCurlManager::SetFtpTlsRequired(true);
    CCurlManager::SetActiveMode(true);
    UseFtpAccount("public_html/");
    const std::string name = m_unique + "-active.txt";
    CCurlManager session(true);
    const int rc =
        session.UploadBuffer(CCurlManager::GetFolderUrl(true) + wxString::FromUTF8(name), "data", true);
    const std::vector<std::string> lines = ServerLines(name);
    if (CCurlManager::FtpActiveModeProtectsData()) {
        ASSERT_EQ(rc, 0) << session.GetLastErrorText();
        EXPECT_EQ(Count(lines, "\"200 PROT now Private.\""), 1);
        EXPECT_EQ(Count(lines, "OK UPLOAD"), 1);
        RemoveTree(HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + name);
        return;
    }
    EXPECT_EQ(rc, CURLE_USE_SSL_FAILED);
    EXPECT_TRUE(session.HostKeyRefused());
    const wxString text = session.GetLastErrorText();
    EXPECT_NE(text.Find("active mode"), wxNOT_FOUND) << text;
    EXPECT_NE(text.Find("Nothing was sent"), wxNOT_FOUND) << text;
    EXPECT_TRUE(lines.empty());
    // Not even a connection: a server of its own sees none.
    FaultServer server;
    ASSERT_TRUE(server.Running());
    UseFaultAccount(server.Port(), "");
    CCurlManager fault(true);
    EXPECT_EQ(fault.DirectoryExists(CCurlManager::GetServerUrl(), "/", true), CURLE_USE_SSL_FAILED);
    EXPECT_EQ(Connections(server), 0);
}

} // namespace
