// Trust decisions: SFTP host keys (trust on first use, changed keys refused)
// and the TLS certificates of the user's own web server (refused unless the
// user trusts them once; never offered for the maker's sites).
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "support/ScopedEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace
{

using namespace transfer_test;

// Each test starts with an empty configuration folder of its own.
class TrustTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        // An empty XDG_CONFIG_HOME would send the known hosts to ~/.config.
        ASSERT_FALSE(m_config.empty());
        Prompt() = TestTrustPrompt();
    }
    void TearDown() override
    {
        Prompt() = TestTrustPrompt();
        RemoveTree(m_config);
    }
    int ListHome()
    {
        UseSftpAccount("");
        CCurlManager session(true);
        wxString out;
        const int rc = session.Fetch(CCurlManager::GetFolderUrl(true), out, -1, true);
        m_lastError = session.GetLastErrorText();
        return rc;
    }

    // The process-wide folder comes back when the test ends, so that the tests
    // after this one do not write into a folder that is gone.
    std::string m_config = MakeTempFolder();
    tessaly_test::ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_config};
    wxString m_lastError;
};

// OpenSSH's name for the stack's SFTP server, which does not listen on 22.
std::string SftpKnownHostName()
{
    const HostingEnv& env = HostingEnv::Get();
    return "[" + env["TESSALY_SFTP_HOST"] + "]:" + env["TESSALY_SFTP_PORT"];
}

TEST_F(TrustTest, UnknownHostKeyIsAskedAndRecordedOnceUnderItsPort)
{
    const HostingEnv& env = HostingEnv::Get();
    Prompt().trustHostKeys = false;
    EXPECT_NE(ListHome(), 0);
    EXPECT_EQ(Prompt().hostKeyQuestions, 1);
    EXPECT_EQ(Prompt().lastFingerprint, wxString::FromUTF8(env["TESSALY_SSH_HOSTKEY_FINGERPRINT"]));
    EXPECT_EQ(Prompt().lastHost,
              wxString::FromUTF8(env["TESSALY_SFTP_HOST"] + ":" + env["TESSALY_SFTP_PORT"]));
    EXPECT_NE(m_lastError.Find(wxString::FromUTF8(env["TESSALY_SSH_HOSTKEY_FINGERPRINT"])), wxNOT_FOUND);
    EXPECT_EQ(ReadFile(GetKnownHostsPath()).find(env["TESSALY_SSH_HOSTKEY"]), std::string::npos);

    Prompt().trustHostKeys = true;
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(Prompt().hostKeyQuestions, 2);
    // As OpenSSH writes a server on another port than 22.
    const std::string line = SftpKnownHostName() + " ssh-ed25519 " + env["TESSALY_SSH_HOSTKEY"] + "\n";
    EXPECT_EQ(ReadFile(GetKnownHostsPath()), line);

    // Known now: no more questions.
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(Prompt().hostKeyQuestions, 2);

    // A key stored for the bare host name (as before ports counted) speaks
    // for port 22 only: this server is asked about again.
    ASSERT_TRUE(WriteFile(GetKnownHostsPath(),
                          env["TESSALY_SFTP_HOST"] + " ssh-ed25519 " + env["TESSALY_SSH_HOSTKEY"] + "\n"));
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(Prompt().hostKeyQuestions, 3);
    EXPECT_NE(ReadFile(GetKnownHostsPath()).find(line), std::string::npos);
}

TEST_F(TrustTest, ChangedHostKeyIsRefusedUnlessTheUserNamedTheNewKey)
{
    const HostingEnv& env = HostingEnv::Get();
    const wxString fingerprint = wxString::FromUTF8(env["TESSALY_SSH_HOSTKEY_FINGERPRINT"]);
    const std::string other = "AAAAC3NzaC1lZDI1NTE5AAAAIBERERERERERERERERERERERERERERERERERERERER";
    const std::string stored = SftpKnownHostName() + " ssh-ed25519 " + other + "\n";

    // Without a fingerprint, and with another one than the server's: refused,
    // no question, and the text says which server, which key and which line
    // of which file to remove.
    for (const wxString& named :
         {wxString(), wxString("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}) {
        ASSERT_TRUE(WriteFile(GetKnownHostsPath(), stored));
        Prompt().acceptChangedKey = named;
        const int reports = Prompt().changedKeyReports;
        EXPECT_NE(ListHome(), 0);
        EXPECT_EQ(Prompt().changedKeyReports, reports + 1);
        EXPECT_EQ(Prompt().hostKeyQuestions, 0);
        for (const std::string& part :
             {env["TESSALY_SFTP_HOST"], "port " + env["TESSALY_SFTP_PORT"],
              env["TESSALY_SSH_HOSTKEY_FINGERPRINT"], "\"" + SftpKnownHostName() + "\"", GetKnownHostsPath(),
              std::string("changed")})
            EXPECT_NE(m_lastError.Find(wxString::FromUTF8(part)), wxNOT_FOUND) << part << "\n" << m_lastError;
        EXPECT_EQ(Prompt().lastRefusal, m_lastError);
        EXPECT_EQ(ReadFile(GetKnownHostsPath()), stored);
    }

    // The server's own fingerprint, named beforehand: accepted, and it takes
    // the old key's place.
    Prompt().acceptChangedKey = fingerprint;
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(ReadFile(GetKnownHostsPath()),
              SftpKnownHostName() + " ssh-ed25519 " + env["TESSALY_SSH_HOSTKEY"] + "\n");
    const int reports = Prompt().changedKeyReports;
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(Prompt().changedKeyReports, reports);
    EXPECT_EQ(Prompt().hostKeyQuestions, 0);
}

TEST_F(TrustTest, SelfSignedCertificatesNeedTheUsersTrust)
{
    const HostingEnv& env = HostingEnv::Get();
    // The user's web server, declined: refused, and not asked again.
    const wxString site = wxString::FromUTF8(env["TESSALY_HTTPS_URL"]) + "/";
    CCurlManager session;
    wxString out;
    Prompt().trustCertificates = false;
    EXPECT_EQ(session.HttpRequest(site, out, false), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(Prompt().certificateQuestions, 1);
    EXPECT_EQ(session.HttpRequest(site, out, true), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(Prompt().certificateQuestions, 1);

    // Another web server, trusted: pinned and remembered.
    const wxString trusted = wxString::FromUTF8(env["TESSALY_DOWNLOAD_HTTPS_URL"]) + "/";
    Prompt().trustCertificates = true;
    EXPECT_EQ(session.HttpRequest(trusted, out, false), 0) << session.GetLastErrorText();
    EXPECT_EQ(Prompt().certificateQuestions, 2);
    const std::string pins = ReadFile(GetTrustedHostsPath());
    EXPECT_NE(pins.find(env["TESSALY_DOWNLOAD_HTTPS_URL"].substr(8) + " sha256//"), std::string::npos)
        << pins;
    int length = 0;
    EXPECT_EQ(session.HttpDownload(trusted, nullptr, out, false, wxString(), length), 0);
    EXPECT_EQ(Prompt().certificateQuestions, 2);

    // A pin that no longer matches is refused without a question
    // (WebCertificatePinTest).
    ASSERT_TRUE(
        WriteFile(GetTrustedHostsPath(), env["TESSALY_DOWNLOAD_HTTPS_URL"].substr(8) +
                                             " sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"));
    EXPECT_NE(session.HttpRequest(trusted, out, false), 0);
    EXPECT_EQ(Prompt().certificateQuestions, 2);

    // The maker's sites are never offered, nor is the error report.
    const std::string makerUrl = env["TESSALY_REPORT_HTTPS_URL"];
    AddMakerHost(makerUrl.substr(8));
    Prompt().trustCertificates = true;
    EXPECT_EQ(session.HttpRequest(wxString::FromUTF8(makerUrl) + "/", out, false),
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(session.HttpPostForm(site, "a=b", out), 0);
    EXPECT_EQ(Prompt().certificateQuestions, 2);
}

} // namespace
