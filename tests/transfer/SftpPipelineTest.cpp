// The SFTP channel that sends runs of files without waiting on each answer,
// against the hosting stack's OpenSSH: what it stores must be byte for byte
// and mode for mode what the transfer session would store, a refused file
// must not take the others with it, and it must never talk to a server
// whose key nobody trusted, or whose trusted key signs with SHA-1 only.
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/SftpPipeline.h"
#include "transfer/SftpWire.h"
#include "transfer/UrlEscaping.h"

#include <deque>
#include <gtest/gtest.h>

namespace
{

using namespace transfer_test;

class SftpPipelineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_unique = UniqueName("pipeline");
        UseSftpAccount("public_html/");
        CCurlManager setup(true);
        // The transfer session meets the server first and trusts its key.
        ASSERT_EQ(setup.MakeDirectory(CCurlManager::GetFolderUrl(true), wxString::FromUTF8(m_unique), true),
                  0)
            << setup.GetLastErrorText();
        UseSftpAccount("public_html/" + m_unique + "/");
        m_webDir = HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_unique;
        m_ready = true;
    }
    void TearDown() override
    {
        if (m_ready)
            RemoveTree(m_webDir);
    }
    CSftpUpload Upload(const std::string& name, const std::string& data, int mode)
    {
        m_data.push_back(data);
        CSftpUpload upload;
        upload.path = CSftpPipeline::PathOfUrl(CCurlManager::GetFolderUrl(true) +
                                               EscapeUrlPath(wxString::FromUTF8(name)));
        upload.data = &m_data.back();
        upload.mode = mode;
        return upload;
    }
    static std::string Bytes(size_t size, char seed)
    {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i)
            data[i] = char(seed + i * 7 + i / 251);
        return data;
    }

    std::string m_unique;
    std::string m_webDir;
    std::deque<std::string> m_data;
    bool m_ready = false;
};

TEST_F(SftpPipelineTest, RunOfFilesArrivesWholeWithItsModes)
{
    struct Case {
        const char* name;
        size_t size;
        int mode;
    } const cases[] = {
        {"empty.txt", 0, 0644},          {"one.txt", 1, 0600},       {"below.bin", 32767, 0644},
        {"write.bin", 32768, 0640},      {"above.bin", 32769, 0755}, {"a b%20c.php", 100000, 0644},
        {"megabyte.bin", 1 << 20, 0644},
    };
    std::vector<CSftpUpload> uploads;
    char seed = 'a';
    for (const Case& c : cases)
        uploads.push_back(Upload(c.name, Bytes(c.size, seed++), c.mode));
    CSftpPipeline pipeline;
    ASSERT_TRUE(pipeline.Connect(CCurlManager::GetFolderUrl(true), 10, nullptr)) << pipeline.GetLastError();
    const int questions = Prompt().hostKeyQuestions;
    // A longer earlier file of the same name is replaced whole.
    std::vector<CSftpUpload> earlier = {Upload("below.bin", std::string(50000, 'x'), 0644)};
    ASSERT_EQ(pipeline.Send(earlier, nullptr), CSftpPipeline::EResult::SENT) << pipeline.GetLastError();
    EXPECT_EQ(pipeline.Send(uploads, nullptr), CSftpPipeline::EResult::SENT) << pipeline.GetLastError();
    for (size_t i = 0; i < uploads.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(uploads[i].stored) << uploads[i].status;
        EXPECT_TRUE(ReadFile(m_webDir + "/" + cases[i].name) == *uploads[i].data);
        EXPECT_EQ(ModeOf(m_webDir + "/" + cases[i].name), cases[i].mode);
    }
    EXPECT_EQ(Prompt().hostKeyQuestions, questions);
}

TEST_F(SftpPipelineTest, RefusedFileLeavesTheOthersAndTheConnection)
{
    std::vector<CSftpUpload> uploads = {Upload("first.txt", "one", 0644),
                                        Upload("missing/folder.txt", "two", 0644),
                                        Upload("third.txt", Bytes(70000, 'q'), 0644)};
    CSftpPipeline pipeline;
    const wxString url = CCurlManager::GetFolderUrl(true);
    ASSERT_TRUE(pipeline.Connect(url, 10, nullptr)) << pipeline.GetLastError();
    EXPECT_EQ(pipeline.Send(uploads, nullptr), CSftpPipeline::EResult::REFUSED);
    EXPECT_TRUE(uploads[0].stored);
    EXPECT_FALSE(uploads[1].stored);
    EXPECT_EQ(uploads[1].status, 2u); // no such file
    EXPECT_TRUE(uploads[2].stored);
    EXPECT_TRUE(ReadFile(m_webDir + "/third.txt") == *uploads[2].data);

    // The connection goes on.
    EXPECT_TRUE(pipeline.IsConnectedTo(url));
    std::vector<CSftpUpload> more = {Upload("fourth.txt", "four", 0644)};
    EXPECT_EQ(pipeline.Send(more, nullptr), CSftpPipeline::EResult::SENT);
    EXPECT_EQ(ReadFile(m_webDir + "/fourth.txt"), "four");
}

TEST_F(SftpPipelineTest, StopEndsTheRunAndTheConnection)
{
    std::vector<CSftpUpload> uploads = {Upload("big.bin", Bytes(1 << 20, 'z'), 0644)};
    CSftpPipeline pipeline;
    const wxString url = CCurlManager::GetFolderUrl(true);
    ASSERT_TRUE(pipeline.Connect(url, 10, nullptr)) << pipeline.GetLastError();
    int asked = 0;
    EXPECT_EQ(pipeline.Send(uploads, [&asked] { return ++asked < 3; }), CSftpPipeline::EResult::STOPPED);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(uploads[0].stored);
    EXPECT_FALSE(pipeline.IsConnectedTo(url));
}

TEST_F(SftpPipelineTest, NoConnectionWithoutATrustedKeyOrTheRightPassword)
{
    CSftpPipeline pipeline;

    CAccountRecord& account = GetAccountRecord();
    account.password = "not-the-password";
    EXPECT_FALSE(pipeline.Connect(CCurlManager::GetFolderUrl(true), 10, nullptr));
    EXPECT_NE(pipeline.GetLastError().Find("refused"), wxNOT_FOUND) << pipeline.GetLastError();
    EXPECT_EQ(pipeline.GetLastError().Find("not-the-password"), wxNOT_FOUND);

    // The same server under another name, whose key nobody trusted: no
    // question, no connection.
    const int questions = Prompt().hostKeyQuestions;
    UseSftpAccount("public_html/");
    GetAccountRecord().host = "localhost";
    EXPECT_FALSE(pipeline.Connect(CCurlManager::GetFolderUrl(true), 10, nullptr));
    EXPECT_NE(pipeline.GetLastError().Find("no host key is trusted"), wxNOT_FOUND) << pipeline.GetLastError();
    EXPECT_EQ(Prompt().hostKeyQuestions, questions);
}

TEST_F(SftpPipelineTest, NoChannelWhereTheTrustedKeyIsCheckedWithSha1)
{
    // Keys trusted under a name of the same server: a DSA key signs with
    // SHA-1 only; an RSA key counts only with SHA-2 signatures, which
    // Debian 12's libssh2 cannot check. Refused before any login.
    struct Case {
        const char* host;
        const char* type;
        const char* errorPart;
    } const cases[] = {
        {"dsa.invalid", "ssh-dss", "of a type this channel refuses (ssh-dss)"},
        // Nothing listens on 127.0.0.1 at the stack's port: where libssh2
        // checks SHA-2 signatures, the channel goes as far as trying.
        {"127.0.0.1", "ssh-rsa",
         CSftpPipeline::ChecksRsaWithSha2()
             ? "could not be reached"
             : "cannot check the trusted host key with any of rsa-sha2-512,rsa-sha2-256"},
    };
    const int port = atoi(HostingEnv::Get()["TESSALY_SFTP_PORT"].c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string blob;
        sftp::PutString(blob, c.type);
        sftp::PutString(blob, std::string(64, 'k'));
        ASSERT_TRUE(RememberHostKey(KnownHostName(c.host, port), blob, false));
        UseSftpAccount("public_html/");
        GetAccountRecord().host = c.host;
        CSftpPipeline pipeline;
        EXPECT_FALSE(pipeline.Connect(CCurlManager::GetFolderUrl(true), 10, nullptr));
        EXPECT_NE(pipeline.GetLastError().Find(c.errorPart), wxNOT_FOUND) << pipeline.GetLastError();
    }
}

TEST(SftpPipelinePaths, AsLibcurlReadsTheUrl)
{
    struct Case {
        const char* url;
        const char* path;
    } const cases[] = {
        {"sftp://u:p@h/~/www/a.txt", "www/a.txt"},
        {"sftp://u:p@h:2222/~/www/a%20b%25.php", "www/a b%.php"},
        {"sftp://u:p@h/var/www/a.txt", "/var/www/a.txt"},
        {"sftp://u:p@h/~/a.txt", "a.txt"},
        {"ftp://u:p@h/~/a.txt", ""},
        {"sftp://h/~/a.txt", ""}, // no login
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSftpPipeline::PathOfUrl(c.url), c.path) << c.url;
}

} // namespace
