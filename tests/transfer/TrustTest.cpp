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

TEST_F(TrustTest, UnknownHostKeyIsAskedAndRecordedOnce)
{
    const HostingEnv& env = HostingEnv::Get();
    Prompt().trustHostKeys = false;
    EXPECT_NE(ListHome(), 0);
    EXPECT_EQ(Prompt().hostKeyQuestions, 1);
    EXPECT_EQ(Prompt().lastFingerprint, wxString::FromUTF8(env["TESSALY_SSH_HOSTKEY_FINGERPRINT"]));
    EXPECT_NE(Prompt().lastHost.Find(wxString::FromUTF8(env["TESSALY_SFTP_HOST"])), wxNOT_FOUND);
    EXPECT_NE(m_lastError.Find(wxString::FromUTF8(env["TESSALY_SSH_HOSTKEY_FINGERPRINT"])), wxNOT_FOUND);
    EXPECT_EQ(ReadWholeFile(GetKnownHostsPath()).find(env["TESSALY_SSH_HOSTKEY"]), std::string::npos);

    Prompt().trustHostKeys = true;
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(Prompt().hostKeyQuestions, 2);
    const std::string known = ReadWholeFile(GetKnownHostsPath());
    EXPECT_NE(known.find(env["TESSALY_SSH_HOSTKEY"]), std::string::npos) << known;

    // Known now: no more questions.
    EXPECT_EQ(ListHome(), 0) << m_lastError;
    EXPECT_EQ(Prompt().hostKeyQuestions, 2);
}

TEST_F(TrustTest, ChangedHostKeyIsRefusedNamingHostAndFingerprint)
{
    const HostingEnv& env = HostingEnv::Get();
    const std::string other = "AAAAC3NzaC1lZDI1NTE5AAAAIBERERERERERERERERERERERERERERERERERERERERER";
    const std::string hostPort = "[" + env["TESSALY_SFTP_HOST"] + "]:" + env["TESSALY_SFTP_PORT"];
    ASSERT_TRUE(WriteWholeFileForTest(GetKnownHostsPath(), hostPort + " ssh-ed25519 " + other + "\n"));
    EXPECT_NE(ListHome(), 0);
    EXPECT_EQ(Prompt().hostKeyQuestions, 0);
    EXPECT_NE(m_lastError.Find(wxString::FromUTF8(env["TESSALY_SFTP_HOST"])), wxNOT_FOUND) << m_lastError;
    EXPECT_NE(m_lastError.Find(wxString::FromUTF8(env["TESSALY_SSH_HOSTKEY_FINGERPRINT"])), wxNOT_FOUND)
        << m_lastError;
    EXPECT_NE(m_lastError.Find("changed"), wxNOT_FOUND) << m_lastError;
    // The file still holds what the user accepted before.
    EXPECT_EQ(ReadWholeFile(GetKnownHostsPath()).find(env["TESSALY_SSH_HOSTKEY"]), std::string::npos);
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
    const std::string pins = ReadWholeFile(GetTrustedHostsPath());
    EXPECT_NE(pins.find(env["TESSALY_DOWNLOAD_HTTPS_URL"].substr(8) + " sha256//"), std::string::npos)
        << pins;
    int length = 0;
    EXPECT_EQ(session.HttpDownload(trusted, nullptr, out, false, wxString(), length), 0);
    EXPECT_EQ(Prompt().certificateQuestions, 2);

    // A pin that no longer matches is not accepted silently.
    ASSERT_TRUE(WriteWholeFileForTest(GetTrustedHostsPath(),
                                      env["TESSALY_DOWNLOAD_HTTPS_URL"].substr(8) +
                                          " sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"));
    Prompt().trustCertificates = false;
    EXPECT_NE(session.HttpRequest(trusted, out, false), 0);
    EXPECT_EQ(Prompt().certificateQuestions, 3);

    // The maker's sites are never offered, nor is the error report.
    const std::string makerUrl = env["TESSALY_REPORT_HTTPS_URL"];
    AddMakerHost(makerUrl.substr(8));
    Prompt().trustCertificates = true;
    EXPECT_EQ(session.HttpRequest(wxString::FromUTF8(makerUrl) + "/", out, false),
              CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(session.HttpPostForm(site, "a=b", out), 0);
    EXPECT_EQ(Prompt().certificateQuestions, 3);
}

} // namespace
