// The user's own web server with a pinned certificate (the stack's HTTPS
// site, self-signed): the pinned key lets every request through without a
// question; another key is refused without a question, by every request
// form, naming the server and the trust file, which stays as it was.
#include "TransferTestSupport.h"

#include "support/ScopedEnv.h"
#include "transfer/CurlManager.h"
#include "transfer/TrustStore.h"

#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>

namespace
{

using namespace transfer_test;

class WebCertificatePinTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        ASSERT_FALSE(m_config.empty());
        Prompt() = TestTrustPrompt();
        // A yes would be taken if anything asked.
        Prompt().trustCertificates = true;
    }
    void TearDown() override
    {
        Prompt() = TestTrustPrompt();
        RemoveTree(m_config);
    }

    std::string m_config = MakeTempFolder();
    tessaly_test::ScopedEnv m_configHome{"XDG_CONFIG_HOME", m_config};
};

struct RequestForm {
    const char* name;
    std::function<int(CCurlManager&, const wxString&, wxString&)> send;
};

const RequestForm kForms[] = {
    {"request",
     [](CCurlManager& s, const wxString& url, wxString& out) { return s.HttpRequest(url, out, false); }},
    {"request with retries",
     [](CCurlManager& s, const wxString& url, wxString& out) { return s.HttpRequest(url, out, true); }},
    {"download",
     [](CCurlManager& s, const wxString& url, wxString& out) {
         int length = 0;
         return s.HttpDownload(url, nullptr, out, false, wxString(), length);
     }},
    {"fetch sent once",
     [](CCurlManager& s, const wxString& url, wxString& out) {
         return s.HttpFetch(url, nullptr, out, false, wxString(), false, false);
     }},
};

TEST_F(WebCertificatePinTest, ThePinnedKeyPassesAnotherIsRefusedWithoutAQuestion)
{
    const HostingEnv& env = HostingEnv::Get();
    const std::string site = env["TESSALY_HTTPS_URL"];
    const std::string host = site.substr(site.find("://") + 3);
    const wxString url = wxString::FromUTF8(site) + "/";
    const std::string pinned = CertificatePin(ReadFile(env["TESSALY_HTTPS_CERT"]));
    ASSERT_FALSE(pinned.empty());

    const std::string other = host + " sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
    for (const RequestForm& form : kForms) {
        SCOPED_TRACE(form.name);
        ASSERT_TRUE(WriteFile(GetTrustedHostsPath(), other));
        CCurlManager session;
        wxString out;
        EXPECT_EQ(CURLE_SSL_PINNEDPUBKEYNOTMATCH, form.send(session, url, out));
        EXPECT_EQ(0, Prompt().certificateQuestions);
        EXPECT_TRUE(session.HostKeyRefused());
        const wxString text = session.GetLastErrorText();
        EXPECT_NE(wxNOT_FOUND, text.Find("The certificate of the web server " + wxString::FromUTF8(host) +
                                         " has changed since it was trusted"))
            << text;
        EXPECT_NE(wxNOT_FOUND,
                  text.Find("remove the server's line from " + wxString::FromUTF8(GetTrustedHostsPath())))
            << text;
        EXPECT_EQ(other, ReadFile(GetTrustedHostsPath()));

        ASSERT_TRUE(WriteFile(GetTrustedHostsPath(), host + " " + pinned + "\n"));
        EXPECT_EQ(0, form.send(session, url, out)) << session.GetLastErrorText();
        EXPECT_FALSE(session.HostKeyRefused());
        EXPECT_EQ(0, Prompt().certificateQuestions);
    }
}

} // namespace
