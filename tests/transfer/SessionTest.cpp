// Every operation of the transfer session against the real servers of the
// hosting stack: vsftpd in passive and active mode, and OpenSSH's SFTP.
// Each test works in a folder of its own below the web root and checks what
// was left on disk, and for FTP what the server logged.
#include "TransferTestSupport.h"

#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"
#include "transfer/TransferErrorText.h"
#include "transfer/UrlEscaping.h"

#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using namespace transfer_test;

// Hands out one string's bytes in order. A read copies at most size*count bytes from m_offset and
// returns 0 once all are gone, which is how the upload learns the data has ended. It never reports
// an abort.
class StringFeeder : public CCurlFeeder
{
  public:
    explicit StringFeeder(std::string data) : m_data(std::move(data)) {}
    bool IsAborted() override { return false; }
    size_t Read(char* buffer, size_t size, size_t count) override
    {
        // For example, a read asking for 16384 bytes when 2000 remain copies 2000 and leaves
        // m_offset at the string's size.
        size_t n = std::min(size * count, m_data.size() - m_offset);
        memcpy(buffer, m_data.data() + m_offset, n);
        m_offset += n;
        return n;
    }

  private:
    std::string m_data;
    size_t m_offset = 0;
};

// Keeps the upload figures of the first and the last report, and the name that came with the last
// one.
class RecordingProgress : public CCurlProgress
{
  public:
    bool OnProgress(double, double, double uploadTotal, double uploadNow, const wxString& name, int index,
                    int count) override
    {
        ++reports;
        if (reports == 1)
            firstTotal = uploadTotal, firstNow = uploadNow;
        lastTotal = uploadTotal;
        lastNow = uploadNow;
        lastName = name;
        // Returning true asks the transfer to stop. With abortAfter at 0 (the default) it never
        // stops. At 1 it stops at the first report with at least one byte sent.
        return abortAfter > 0 && uploadNow >= abortAfter;
    }
    void OnComplete() override {}
    void OnStart() override {}
    int reports = 0;
    // -1 means no report yet, so a reported 0 can be told apart from none.
    double firstTotal = -1, firstNow = -1, lastTotal = -1, lastNow = -1;
    double abortAfter = 0;
    wxString lastName;
};

enum class Mode { FtpPassive, FtpActive, Sftp };

// Gives each instantiation a readable suffix for its test name, such as SessionTest.X/Sftp.
std::string ModeName(const ::testing::TestParamInfo<Mode>& info)
{
    switch (info.param) {
    case Mode::FtpPassive:
        return "FtpPassive";
    case Mode::FtpActive:
        return "FtpActive";
    default:
        return "Sftp";
    }
}

class SessionTest : public ::testing::TestWithParam<Mode>
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        m_unique = UniqueName("session");
        UseAccount("public_html/");
        // Active mode is a static setting, so each run sets it from its parameter, and TearDown
        // resets it to off so later tests start passive.
        CCurlManager::SetActiveMode(GetParam() == Mode::FtpActive);
        CCurlManager::SetQuotePaths(false);
        CCurlManager setup(true);
        // The account first points at public_html/ so this test's folder can be made there. It
        // then points inside that folder, so every GetFolderUrl below names only this test's
        // files.
        ASSERT_EQ(setup.MakeDirectory(CCurlManager::GetFolderUrl(true), wxString::FromUTF8(m_unique), true),
                  0)
            << setup.GetLastErrorText();
        UseAccount("public_html/" + m_unique + "/");
        m_webDir = HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_unique;
        // This is set only after every step above succeeded. If hosting is missing or an ASSERT
        // returns early, TearDown leaves m_webDir alone, since it may still be empty.
        m_ready = true;
    }
    void TearDown() override
    {
        // Quote paths are turned off in SetUp and back on here, so other suites see the default.
        CCurlManager::SetActiveMode(false);
        CCurlManager::SetQuotePaths(true);
        if (m_ready)
            RemoveTree(m_webDir);
    }
    void UseAccount(const std::string& folder)
    {
        if (GetParam() == Mode::Sftp)
            UseSftpAccount(folder);
        else
            UseFtpAccount(folder);
    }
    // SFTP answers refusals with protocol status codes instead of FTP reply codes, so checks
    // branch on this.
    bool IsFtp() const { return GetParam() != Mode::Sftp; }

    std::string m_unique;
    std::string m_webDir;
    bool m_ready = false;
};

TEST_P(SessionTest, EveryOperationOnOnePersistentConnection)
{
    const wxString folder = CCurlManager::GetFolderUrl(true);
    CCurlManager session(true);
    // The server's log is shared: names of this test's own mark its session.
    const wxString buffer = wxString::FromUTF8("buffer-" + m_unique + ".txt");
    const std::string bufferPath = m_webDir + "/" + std::string(buffer.utf8_str());

    EXPECT_EQ(session.UploadBuffer(folder + buffer, "hello buffer", true), 0) << session.GetLastErrorText();
    EXPECT_EQ(ReadFile(bufferPath), "hello buffer");

    const std::string big(50000, 'x');
    StringFeeder feeder(big);
    RecordingProgress progress;
    // The progress sink must receive this name, as checked at lastName below.
    session.SetProgressInfo("with space.bin", 3, 7);
    EXPECT_EQ(
        session.UploadFromFeeder(folder + EscapeUrlPath("with space.bin"), &feeder, &progress, 50000, true),
        0)
        << session.GetLastErrorText();
    EXPECT_EQ(ReadFile(m_webDir + "/with space.bin"), big);
    // The first report already knows the full size of 50000 and shows nothing sent; the last
    // report shows all 50000 bytes.
    EXPECT_EQ(progress.firstTotal, 50000);
    EXPECT_EQ(progress.firstNow, 0);
    EXPECT_EQ(progress.lastNow, 50000);
    EXPECT_EQ(progress.lastName, "with space.bin");

    wxString out;
    EXPECT_EQ(session.Fetch(folder + buffer, out, -1, true), 0);
    EXPECT_EQ(out, "hello buffer");
    // The folder URL yields a listing, which must name the file just uploaded.
    EXPECT_EQ(session.Fetch(folder, out, -1, true), 0);
    EXPECT_NE(out.Find("with space.bin"), wxNOT_FOUND) << out;

    // The result is 0 only when the folder exists, so a nonzero value here means "sub" is not
    // there yet.
    EXPECT_NE(session.DirectoryExists(folder, "sub", true), 0);
    EXPECT_EQ(session.MakeDirectory(folder, "sub", true), 0) << session.GetLastErrorText();
    EXPECT_EQ(session.DirectoryExists(folder, "sub", true), 0);
    // Only the owner bits are checked, because the group and other bits depend on the server's
    // umask.
    EXPECT_EQ(ModeOf(m_webDir + "/sub") & 0700, 0700);
    // A name with an apostrophe and double quotes must reach the server unaltered inside the
    // command.
    EXPECT_EQ(session.MakeDirectory(folder, "it's \"odd\"", true), 0) << session.GetLastErrorText();
    EXPECT_NE(ModeOf(m_webDir + "/it's \"odd\""), -1);

    EXPECT_EQ(session.ChangePermissions(CCurlManager::GetFolderUrl(false), buffer, "600", true), 0)
        << session.GetLastErrorText();
    EXPECT_EQ(ModeOf(bufferPath), 0600);

    EXPECT_EQ(session.DeleteFile(folder, buffer, true), 0) << session.GetLastErrorText();
    EXPECT_EQ(ModeOf(bufferPath), -1);
    EXPECT_EQ(session.RemoveDirectory(folder, "sub", true), 0) << session.GetLastErrorText();
    EXPECT_EQ(ModeOf(m_webDir + "/sub"), -1);
    EXPECT_EQ(session.RemoveDirectory(folder, "it's \"odd\"", true), 0) << session.GetLastErrorText();

    // A refused command says why, in the server's terms.
    EXPECT_EQ(session.DeleteFile(folder, "missing.txt", true), CURLE_QUOTE_ERROR);
    if (IsFtp()) {
        EXPECT_EQ(session.GetLastResponse(), 550);
        EXPECT_EQ(session.RemoteErrorText(),
                  "Action not taken. The directory already exists or file is unavailable");
    } else {
        // SFTP status 2 is the protocol's "no such file" code.
        EXPECT_EQ(session.GetLastResponse(), 2);
        EXPECT_EQ(session.RemoteErrorText(), "File does not exist");
    }

    if (IsFtp()) {
        // One connection, one login, for all of it; the data connections in
        // the mode asked for.
        const std::vector<std::string> lines =
            ServerLines(std::string("STOR ") + std::string(buffer.utf8_str()));
        int logins = 0, active = 0, passive = 0, deletes = 0;
        for (const std::string& line : lines) {
            if (line.find("\"230 Login successful.\"") != std::string::npos)
                ++logins;
            if (line.find("\"PORT ") != std::string::npos || line.find("\"EPRT ") != std::string::npos)
                ++active;
            if (line.find("\"PASV\"") != std::string::npos || line.find("\"EPSV\"") != std::string::npos)
                ++passive;
            if (line.find("\"DELE ") != std::string::npos || line.find("\"RMD ") != std::string::npos)
                ++deletes;
        }
        EXPECT_EQ(logins, 1);
        // Four lines are expected: DELE of the buffer, RMD of "sub" and of the odd name, and the
        // refused DELE of missing.txt.
        EXPECT_EQ(deletes, 4);
        // Active mode must show PORT or EPRT and never PASV or EPSV, and passive mode the reverse.
        if (GetParam() == Mode::FtpActive) {
            EXPECT_GT(active, 0);
            EXPECT_EQ(passive, 0);
        } else {
            EXPECT_EQ(active, 0);
            EXPECT_GT(passive, 0);
        }
    }
}

// The same operations, on a session built with false and called without the trailing flag, must
// leave the same results on disk.
TEST_P(SessionTest, OperationsWithTheirOwnHandles)
{
    const wxString folder = CCurlManager::GetFolderUrl(true);
    CCurlManager session(false);
    EXPECT_EQ(session.MakeDirectory(folder, "own"), 0) << session.GetLastErrorText();
    EXPECT_EQ(session.UploadBuffer(folder + "own/a.txt", "abc"), 0) << session.GetLastErrorText();
    EXPECT_EQ(ReadFile(m_webDir + "/own/a.txt"), "abc");
    EXPECT_EQ(session.DirectoryExists(folder, "own"), 0);
    EXPECT_EQ(session.DeleteFile(folder, "own/a.txt"), 0);
    EXPECT_EQ(session.RemoveDirectory(folder, "own"), 0);
    EXPECT_EQ(ModeOf(m_webDir + "/own"), -1);
}

TEST_P(SessionTest, RefusedLoginAndMissingFolder)
{
    const wxString folder = CCurlManager::GetFolderUrl(true);
    CCurlManager session(true);
    // A missing folder: the upload is refused and nothing is left behind.
    EXPECT_NE(session.UploadBuffer(folder + "missing/a.txt", "abc", true), 0);
    EXPECT_EQ(ModeOf(m_webDir + "/missing"), -1);
    // On FTP the refusal shows up as libcurl's access-denied result with reply 550. On SFTP it
    // shows up as the server's no-such-file text.
    if (IsFtp()) {
        EXPECT_EQ(session.GetLastResult(), CURLE_REMOTE_ACCESS_DENIED);
        EXPECT_EQ(session.GetLastResponse(), 550);
        EXPECT_EQ(TransferErrorText(session.GetLastResult()),
                  "Access denied. Check login information & folder permissions");
    } else {
        EXPECT_EQ(session.RemoteErrorText(), "File does not exist");
    }

    // The account record is changed before the new session is built, so that session logs in with
    // the wrong password.
    GetAccountRecord().password = "wrong-password";
    CCurlManager refused(true);
    wxString out;
    EXPECT_EQ(refused.Fetch(CCurlManager::GetFolderUrl(true), out, -1, true), CURLE_LOGIN_DENIED);
    EXPECT_EQ(TransferErrorText(refused.GetLastResult()), "Access denied. Check the username and password.");
    // The password never shows in what the session tells.
    EXPECT_EQ(refused.GetLastErrorText().Find("wrong-password"), wxNOT_FOUND);
}

TEST_P(SessionTest, AbortFromTheProgressSinkIsNotRetried)
{
    const wxString folder = CCurlManager::GetFolderUrl(true);
    CCurlManager session(true);
    // 4 << 20 is 4194304 bytes, far more than a single progress report covers, so the abort comes
    // mid-upload.
    StringFeeder feeder(std::string(4 << 20, 'y'));
    RecordingProgress progress;
    progress.abortAfter = 1;
    const std::string name = "aborted-" + m_unique + ".bin";
    EXPECT_EQ(session.UploadFromFeeder(folder + wxString::FromUTF8(name), &feeder, &progress, 4 << 20, true),
              CURLE_ABORTED_BY_CALLBACK);
    if (IsFtp()) {
        int stors = 0;
        for (const std::string& line : ServerLines("STOR " + name))
            if (line.find("\"STOR " + name + "\"") != std::string::npos)
                ++stors;
        // Exactly one STOR proves the aborted upload was not tried again.
        EXPECT_EQ(stors, 1);
    }
}

// Every TEST_P runs three times: passive FTP, active FTP and SFTP.
INSTANTIATE_TEST_SUITE_P(Servers, SessionTest,
                         ::testing::Values(Mode::FtpPassive, Mode::FtpActive, Mode::Sftp), ModeName);

} // namespace
