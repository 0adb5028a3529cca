// Faults real servers do not produce on demand, from a private instance of
// the scriptable FTP server: refusals, full disks, retries and connection
// limits, decided from the server's reply code.
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TransferErrorText.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace transfer_test;

class BytesFeeder : public CCurlFeeder
{
  public:
    explicit BytesFeeder(size_t size) : m_left(size) {}
    bool IsAborted() override { return false; }
    size_t Read(char* buffer, size_t size, size_t count) override
    {
        const size_t n = std::min(size * count, m_left);
        memset(buffer, 'z', n);
        m_left -= n;
        return n;
    }

  private:
    size_t m_left;
};

int CountStors(const FaultServer& server, const std::string& name)
{
    int count = 0;
    for (const std::string& line : server.Log())
        if (line.find("> STOR " + name) != std::string::npos)
            ++count;
    return count;
}

class FaultTest : public ::testing::Test
{
  protected:
    void Start(const std::vector<std::string>& arguments)
    {
        m_server = std::make_unique<FaultServer>(arguments);
        ASSERT_TRUE(m_server->Running());
        UseFaultAccount(m_server->Port(), "");
    }
    bool FileExistsOnServer(const std::string& name) const
    {
        return ModeOf(m_server->Root() + "/" + name) != -1;
    }
    std::unique_ptr<FaultServer> m_server;
};

TEST_F(FaultTest, RefusalsRetriesAndTheirTexts)
{
    REQUIRE_HOSTING();
    Start({"--refuse", "STOR:refused.txt:553", "--refuse", "STOR:busy.txt:451", "--refuse",
           "STOR:full*.txt:452:after", "--refuse", "MKD:denied:550", "--refuse", "STOR:gone.txt:550"});
    const wxString folder = CCurlManager::GetFolderUrl(true);
    // A refusal after the data was sent reaches libcurl as a cut transfer
    // (18); the reply code still tells what happened.
    struct Case {
        const char* name;
        int result;
        int stors; // what the server saw
        long reply;
        const char* text;
    } cases[] = {
        {"refused.txt", CURLE_UPLOAD_FAILED, 1, 553,
         "File is not writeable. Attempted to write to a remote file without the needed privileges. Please "
         "check permissions"},
        {"gone.txt", CURLE_UPLOAD_FAILED, 1, 550,
         "Action not taken. The directory already exists or file is unavailable"},
        {"busy.txt", CURLE_UPLOAD_FAILED, 3, 451, "A generic error has occurred.\nFTP Code: 451"},
        {"full.txt", CURLE_PARTIAL_FILE, 3, 452, "Insufficient storage space or file is busy/unwriteable"},
    };
    for (const Case& c : cases) {
        CCurlManager session(true);
        EXPECT_EQ(session.UploadBuffer(folder + c.name, "some data", 9, true, true), c.result) << c.name;
        EXPECT_EQ(session.GetLastResponse(), c.reply) << c.name;
        EXPECT_EQ(session.RemoteErrorText(), wxString::FromUTF8(c.text)) << c.name;
        EXPECT_EQ(CountStors(*m_server, c.name), c.stors) << c.name;
        EXPECT_FALSE(FileExistsOnServer(c.name));
    }

    // Data handed out by a feeder cannot be handed out again: one attempt.
    CCurlManager session(true);
    BytesFeeder feeder(20000);
    EXPECT_EQ(session.UploadFromFeeder(folder + "full-fed.txt", &feeder, nullptr, 20000, true),
              CURLE_PARTIAL_FILE);
    EXPECT_EQ(session.GetLastResponse(), 452);
    EXPECT_EQ(CountStors(*m_server, "full-fed.txt"), 1);

    EXPECT_EQ(session.MakeDirectory(folder, "denied", true), CURLE_QUOTE_ERROR);
    EXPECT_EQ(session.GetLastResponse(), 550);
    EXPECT_EQ(session.RemoteErrorText(),
              "Action not taken. The directory already exists or file is unavailable");
}

TEST_F(FaultTest, ConnectionLimitIsToldByTheServersReply)
{
    REQUIRE_HOSTING();
    Start({"--max-conns", "1"});
    AllowPlainFtp(m_server->Port());
    const wxString folder = CCurlManager::GetFolderUrl(true);
    CCurlManager first(true);
    wxString out;
    ASSERT_EQ(first.Fetch(folder, out, -1, true), 0) << first.GetLastErrorText();
    CCurlManager second(true);
    EXPECT_NE(second.Fetch(folder, out, -1, true), 0);
    EXPECT_EQ(second.GetLastResponse(), 421);
    EXPECT_EQ(second.RemoteErrorText(), "A generic error has occurred.\nFTP Code: 421");
    // Whatever libcurl calls it, the server's reply is what is shown.
    EXPECT_NE(second.GetLastResult(), 0);
}

} // namespace
