// The install session on the hosting stack, driven by a front end that runs
// on a thread of its own and answers the questions in code: the whole road
// into a local folder, over FTP and over SFTP (with the host key question),
// a worker's question carried to the front end's thread, and a rollback in
// the middle of the upload.
#include "TestTaskContext.h"

#include "engine/session/InstallSession.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "support/ScopedEnv.h"
#include "transfer/CurlManager.h"

#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace engine_test;
using namespace transfer_test;

// A front end without windows: its thread builds the session, starts what the
// test asks for, and pumps whenever it is woken (and every 50 ms) until the
// test's condition holds; then it destroys the session on the same thread.
// Everything recorded is written on that thread and read by the test after
// Run has returned.
class ThreadFrontEnd : public CSessionFrontEnd
{
  public:
    // Only keeps the installer; the session is built from it later, on the front end's own thread
    // inside Run.
    explicit ThreadFrontEnd(CInstaller& installer) : m_installer(installer) {}

    // What the test answers; by default Yes to creating the folder and to
    // going on without a web server, No to everything else.
    std::function<CAnswer(const CQuestion&)> answer;
    // Runs on the front end's thread after every Pump.
    std::function<void(CInstallSession&)> afterPump;

    // False when the condition did not hold within the limit.
    bool Run(const std::function<void(CInstallSession&)>& begin, std::function<bool()> until = {},
             std::chrono::seconds limit = std::chrono::seconds(120))
    {
        // Without a condition, Run waits for the DONE phase, which is what sets ended.
        if (!until)
            until = [this] { return ended; };
        // Written on the front end's thread and read only after join, so it needs no lock.
        bool reached = false;
        // The session is built, pumped, timed and destroyed on this one thread, which is what
        // askedOnFrontEndThread checks.
        std::thread thread([&] {
            frontEndThread = std::this_thread::get_id();
            CInstallSession session(m_installer, *this);
            begin(session);
            const auto deadline = std::chrono::steady_clock::now() + limit;
            // The loop stops when the condition holds or the deadline passes. Each turn waits at
            // most 50 ms, so a missed wake only delays the next Pump.
            while (!until() && std::chrono::steady_clock::now() < deadline) {
                WaitForWake();
                session.Pump();
                if (afterPump)
                    afterPump(session);
                // Works as a one-shot timer: it is cleared before OnTimer runs, so OnTimer may set
                // it again.
                if (m_timerSet && std::chrono::steady_clock::now() >= m_timerDue) {
                    m_timerSet = false;
                    session.OnTimer();
                }
            }
            // The condition is checked again after the loop, so Run reports whether it held rather
            // than merely that the loop stopped.
            reached = until();
            // Questions are cancelled before the session is destroyed, so a worker still waiting
            // on one gets No instead of blocking. The second run of the worker test relies on
            // this.
            session.CancelQuestions();
        });
        thread.join();
        return reached;
    }

    CAnswer Ask(const CQuestion& question) override
    {
        questions.push_back(question);
        // Stays true only while every question arrives on the front end's thread; a single
        // question from another thread turns it false for good.
        askedOnFrontEndThread = askedOnFrontEndThread && std::this_thread::get_id() == frontEndThread;
        if (answer)
            return answer(question);
        CAnswer given;
        // The default also says Yes to notices and script replies. Every other kind,
        // TRUST_HOST_KEY included, gets No.
        given.yes = question.kind == CQuestion::CREATE_FOLDER || question.kind == CQuestion::NO_WEB_SERVER ||
                    question.kind == CQuestion::NOTICE || question.kind == CQuestion::SCRIPT_REPLY;
        return given;
    }
    void WakeFrontEnd() override
    {
        // May be called from any thread. The flag is set under the lock, so a wake that arrives
        // before WaitForWake starts waiting is not lost.
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_woken = true;
        m_wakeChanged.notify_one();
    }
    bool Open(const wxString& target, EShellVerb) override
    {
        opened.push_back(target);
        return true;
    }
    void StartTimer(int milliseconds) override
    {
        // Only records when the timer is due; Run's loop calls OnTimer once that time has passed.
        m_timerSet = true;
        m_timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    }
    void StopTimer() override { m_timerSet = false; }
    void OnProgress(const CSessionProgress& progress) override
    {
        // Only package transfer progress is kept. The rollback test watches lastTransfer.index,
        // and the local test compares its byte total.
        if (progress.step == STEP_UPLOAD_PACKAGE || progress.step == STEP_WRITE_PACKAGE) {
            ++transferReports;
            lastTransfer = progress;
        }
    }
    void OnPhaseStarted(ESessionPhase phase, const wxString&) override { phasesStarted.push_back(phase); }
    void OnPhaseEnded(ESessionPhase phase, bool ok, const wxString& message) override
    {
        // Every ended phase is recorded for the phase-by-phase test. Only DONE ends the run and
        // keeps its result and message.
        phasesEnded.push_back({phase, ok});
        if (phase != ESessionPhase::DONE)
            return;
        ended = true;
        endedOk = ok;
        endMessage = message;
    }

    // Questions of a kind.
    std::vector<CQuestion> Asked(CQuestion::EKind kind) const
    {
        std::vector<CQuestion> found;
        for (const CQuestion& question : questions) {
            if (question.kind == kind)
                found.push_back(question);
        }
        return found;
    }

    std::thread::id frontEndThread;
    std::vector<CQuestion> questions;
    bool askedOnFrontEndThread = true;
    std::vector<wxString> opened;
    std::vector<ESessionPhase> phasesStarted;
    std::vector<std::pair<ESessionPhase, bool>> phasesEnded;
    int transferReports = 0;
    CSessionProgress lastTransfer;
    bool ended = false;
    bool endedOk = false;
    wxString endMessage;

  private:
    void WaitForWake()
    {
        std::unique_lock<std::mutex> lock(m_wakeLock);
        // The predicate covers spurious wakeups and wakes that came early. The flag is cleared
        // afterwards, so the next wait starts fresh.
        m_wakeChanged.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_woken; });
        m_woken = false;
    }

    CInstaller& m_installer;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeChanged;
    bool m_woken = false;
    bool m_timerSet = false;
    std::chrono::steady_clock::time_point m_timerDue;
};

// Every path below root with its type and size, for before/after comparisons.
std::map<std::string, std::string> TreeOf(const std::string& root)
{
    // ListTree marks folders with a trailing slash. Files are recorded by size, so a comparison
    // sees entries added, removed or resized, but not same-size content changes.
    std::map<std::string, std::string> tree;
    for (const auto& entry : ListTree(root))
        tree[entry.first] = entry.first.back() == '/' ? "folder" : std::to_string(entry.second);
    return tree;
}
bool Exists(const std::string& path)
{
    struct stat info;
    // Any stat failure counts as "does not exist".
    return stat(path.c_str(), &info) == 0;
}

class InstallSessionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        REQUIRE_HOSTING();
        // A name of its own for each test, so runs never share a served folder.
        m_folder = UniqueName("session");
        // Every test uses passive FTP and quoted paths, whatever an earlier test set.
        CCurlManager::SetActiveMode(false);
        CCurlManager::SetQuotePaths(true);
        // Clears any account record left behind by earlier tests.
        GetAccountRecord() = CAccountRecord();
    }
    void TearDown() override
    {
        // The session gave the process's prompts back empty.
        SetTrustPrompt(&Prompt());
        // Removal is guarded because SetUp may have stopped before a folder name was made.
        if (!m_folder.empty() && HostingEnv::Get().Loaded())
            RemoveTree(Served());
    }

    // webServer: the package has a launch page, so the road tests the web
    // server and its PHP.
    CInstaller& Build(bool webServer, const std::vector<tessaly_test::TestEntry>& payload = {})
    {
        // The package installs into "demo-app", the folder the expectations below read back.
        m_install.AddTypicalDescriptor("demo-app");
        if (webServer)
            m_install.Package().AddString(ITEM_LAUNCH_PAGE, "index.php");
        if (!payload.empty())
            m_install.Package().SetPayloadTarGz(payload);
        return m_install.Build();
    }

    // Installed at the address the account test found, with nothing of the
    // installer's own left beside it.
    void ExpectInstalledAndServed(const ThreadFrontEnd& frontEnd)
    {
        EXPECT_TRUE(frontEnd.endedOk) << frontEnd.endMessage;
        // The expected site is the HTTP address plus the test's folder and a slash; the message
        // must end with that site followed by "demo-app/".
        const wxString site = wxString::FromUTF8(Env("TESSALY_HTTP_URL") + "/" + m_folder + "/");
        EXPECT_TRUE(frontEnd.endMessage.EndsWith("It answers at " + site + "demo-app/"))
            << frontEnd.endMessage;
        EXPECT_EQ("<?php echo 'hello';", tessaly_test::ReadFile(Served("demo-app/index.php")));
        // No path under the installed folder may contain the work folder's name.
        for (const auto& entry : TreeOf(Served("demo-app")))
            EXPECT_EQ(std::string::npos, entry.first.find("kdr-work-dir")) << entry.first;
    }

    static std::string Env(const char* name) { return HostingEnv::Get()[name]; }
    std::string Served(const std::string& relative = std::string()) const
    {
        // Returns the web root plus "/" plus the test's folder, then "/" and the relative path
        // when one is given. An empty relative path gives the folder itself, with no trailing
        // slash.
        return Env("TESSALY_WEB_ROOT") + "/" + m_folder + (relative.empty() ? "" : "/" + relative);
    }
    // A folder below the web root that the account owns, as the site's own.
    void MakeServedFolder()
    {
        // mkdir fails on an existing folder, so this relies on the test's unique name.
        ASSERT_EQ(0, mkdir(Served().c_str(), 0755));
        const struct passwd* user = getpwnam(Env("TESSALY_WEB_USER").c_str());
        ASSERT_NE(nullptr, user);
        // Owned by the web user, like a site's own folder, so the install has to work inside a
        // folder it did not create.
        ASSERT_EQ(0, chown(Served().c_str(), user->pw_uid, user->pw_gid));
    }

    CInstallSession::CPlan RemotePlan(bool sftp) const
    {
        CInstallSession::CPlan plan;
        plan.account.sftp = sftp;
        // Host, port, user and password come from the SFTP or the FTP variables. The target folder
        // uses the FTP web folder for both protocols.
        plan.account.host = wxString::FromUTF8(Env(sftp ? "TESSALY_SFTP_HOST" : "TESSALY_FTP_HOST"));
        plan.account.port = wxString::FromUTF8(Env(sftp ? "TESSALY_SFTP_PORT" : "TESSALY_FTP_PORT"));
        plan.account.userName = wxString::FromUTF8(Env(sftp ? "TESSALY_SFTP_USER" : "TESSALY_FTP_USER"));
        plan.account.password = wxString::FromUTF8(Env(sftp ? "TESSALY_SFTP_PASS" : "TESSALY_FTP_PASS"));
        plan.account.folder = wxString::FromUTF8(Env("TESSALY_FTP_WEB_FOLDER") + "/" + m_folder);
        return plan;
    }

    std::string m_folder;
    TestInstallation m_install;
};

// A local install of a package with a launch page. The default answers say Yes once to creating
// the folder and once to going on without a web server.
TEST_F(InstallSessionTest, RunAllInstallsIntoALocalFolder)
{
    tessaly_test::TempFolder target;
    CInstaller& installer = Build(true);
    ThreadFrontEnd frontEnd(installer);
    CInstallSession::CPlan plan;
    plan.local = true;
    plan.localFolder = wxString::FromUTF8(target.File("site"));
    plan.notRunning = true;

    // Run's default condition waits for DONE, and the deadline stops a run that hangs.
    ASSERT_TRUE(frontEnd.Run([&](CInstallSession& session) { session.RunAll(plan); }));

    EXPECT_TRUE(frontEnd.endedOk) << frontEnd.endMessage;
    EXPECT_TRUE(frontEnd.endMessage.StartsWith("Installed Demo Notes into " + plan.localFolder + "/demo-app"))
        << frontEnd.endMessage;
    EXPECT_EQ("<?php echo 'hello';", tessaly_test::ReadFile(target.File("site/demo-app/index.php")));
    EXPECT_EQ(1u, frontEnd.Asked(CQuestion::CREATE_FOLDER).size());
    EXPECT_EQ(1u, frontEnd.Asked(CQuestion::NO_WEB_SERVER).size());
    EXPECT_TRUE(frontEnd.askedOnFrontEndThread);
    const std::vector<ESessionPhase> road = {ESessionPhase::ACCOUNT, ESessionPhase::WEB_SERVER,
                                             ESessionPhase::ACTIONS};
    EXPECT_EQ(road, frontEnd.phasesStarted);
    ASSERT_GT(frontEnd.transferReports, 0);
    // The last transfer report carries the package's full size as its total.
    EXPECT_EQ(installer.GetPackageTotalBytes(), frontEnd.lastTransfer.bytesTotal);
    EXPECT_GT(frontEnd.lastTransfer.bytesDone, 0);
}

TEST_F(InstallSessionTest, RunAllInstallsOverFtpAtTheAddressTheAccountTestFound)
{
    Build(true);
    ThreadFrontEnd frontEnd(m_install.Installer());
    // The default answers are enough here: over FTP the road asks no question at all.
    ASSERT_TRUE(frontEnd.Run([&](CInstallSession& session) { session.RunAll(RemotePlan(false)); }));

    ExpectInstalledAndServed(frontEnd);
    EXPECT_TRUE(frontEnd.questions.empty()) << frontEnd.questions.front().text;
}

TEST_F(InstallSessionTest, PagesDriveThePhasesOneByOne)
{
    // As the wizard's pages do: each ended phase presses Next again, and
    // the next page starts its own phase.
    Build(true);
    ThreadFrontEnd frontEnd(m_install.Installer());
    const CInstallSession::CPlan plan = RemotePlan(false);
    std::vector<std::string> road;
    wxString found;
    size_t seen = 0;
    frontEnd.afterPump = [&](CInstallSession& session) {
        // seen moves past every entry it has handled, so each ended phase is acted on exactly once
        // across pumps.
        for (; seen < frontEnd.phasesEnded.size(); ++seen) {
            const auto [phase, ok] = frontEnd.phasesEnded[seen];
            if (!ok) {
                road.push_back("failed");
                continue;
            }
            if (phase == ESessionPhase::ACCOUNT) {
                // The begin step's first TestAccount call returned "testing"; after the ACCOUNT
                // phase has ended, the same call is expected to report that the page can be left.
                road.push_back(session.TestAccount(plan.account) ? "account left" : "account stays");
                found = session.FoundWebAddress();
                // The web server test is reset first, so the first TestWebServer call starts
                // testing and the one after its phase ends allows leaving.
                session.ResetWebServer();
                if (session.TestWebServer(found, false) == CWebServerTestFlow::NEXT_TESTING)
                    road.push_back("web server testing");
            } else if (phase == ESessionPhase::WEB_SERVER) {
                if (session.TestWebServer(found, false) == CWebServerTestFlow::NEXT_LEAVE)
                    road.push_back("web server left");
                // The actions are started only after the web server page has been left, as the
                // next page would do it.
                session.StartActions();
            } else if (phase == ESessionPhase::ACTIONS) {
                road.push_back("actions ended");
            }
        }
    };
    ASSERT_TRUE(frontEnd.Run(
        [&](CInstallSession& session) {
            session.ResetAccount();
            road.push_back(session.TestAccount(plan.account) ? "account left" : "account testing");
        },
        [&] { return !road.empty() && (road.back() == "actions ended" || road.back() == "failed"); }));

    const std::vector<std::string> expected = {"account testing", "account left", "web server testing",
                                               "web server left", "actions ended"};
    EXPECT_EQ(expected, road);
    EXPECT_EQ(wxString::FromUTF8(Env("TESSALY_HTTP_URL") + "/" + m_folder + "/"), found);
    EXPECT_EQ(ESessionPhase::ACTIONS, frontEnd.phasesEnded.back().first);
    // No DONE phase ends on this road, since it never went through RunAll.
    EXPECT_FALSE(frontEnd.ended);
    EXPECT_EQ("<?php echo 'hello';", tessaly_test::ReadFile(Served("demo-app/index.php")));
}

TEST_F(InstallSessionTest, SftpHostKeyIsAskedWithItsFingerprintAndNoEndsTheRun)
{
    // A configuration folder of its own: the key must be new to it.
    tessaly_test::TempFolder config;
    // Points XDG_CONFIG_HOME at the empty folder for this test only, so the host key has not been
    // trusted before.
    tessaly_test::ScopedEnv privateConfig("XDG_CONFIG_HOME", config.Path());
    Build(true);

    ThreadFrontEnd refusing(m_install.Installer());
    // The default answer refuses the host key, so the run ends without success and nothing is
    // installed.
    ASSERT_TRUE(refusing.Run([&](CInstallSession& session) { session.RunAll(RemotePlan(true)); }));
    const std::vector<CQuestion> asked = refusing.Asked(CQuestion::TRUST_HOST_KEY);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(wxString::FromUTF8(Env("TESSALY_SSH_HOSTKEY_FINGERPRINT")), asked.front().fingerprint);
    EXPECT_EQ("ED25519", asked.front().keyType);
    EXPECT_EQ(wxString::FromUTF8(Env("TESSALY_SFTP_HOST") + ":" + Env("TESSALY_SFTP_PORT")),
              asked.front().host);
    // The question starts with No as its default answer.
    EXPECT_FALSE(asked.front().defaultYes);
    EXPECT_TRUE(asked.front().text.Contains(asked.front().fingerprint));
    EXPECT_TRUE(refusing.askedOnFrontEndThread);
    EXPECT_FALSE(refusing.endedOk);
    EXPECT_TRUE(refusing.endMessage.Contains("The host key " + asked.front().fingerprint))
        << refusing.endMessage;
    EXPECT_FALSE(Exists(Served("demo-app")));

    // Same configuration folder, with only the host key trusted. It is asked exactly once, and the
    // install then succeeds.
    ThreadFrontEnd trusting(m_install.Installer());
    trusting.answer = [](const CQuestion& question) {
        CAnswer answer;
        answer.yes = question.kind == CQuestion::TRUST_HOST_KEY;
        return answer;
    };
    ASSERT_TRUE(trusting.Run([&](CInstallSession& session) { session.RunAll(RemotePlan(true)); }));
    EXPECT_EQ(1u, trusting.Asked(CQuestion::TRUST_HOST_KEY).size());
    ExpectInstalledAndServed(trusting);
}

TEST_F(InstallSessionTest, WorkerQuestionsAreAnsweredOnTheFrontEndThread)
{
    // No launch page, so no web server question gets in the way.
    ThreadFrontEnd frontEnd(Build(false));
    frontEnd.answer = [](const CQuestion& question) {
        CAnswer answer;
        answer.yes = question.text == "Download the loader anyway?";
        return answer;
    };
    // A worker outside the front end's thread asks through the process prompts. Its questions have
    // to reach the front end through the session.
    std::thread worker;
    std::atomic<int> answered{0};
    bool yes = false;
    bool afterCancel = true;
    ASSERT_TRUE(frontEnd.Run(
        [&](CInstallSession& session) {
            worker = std::thread([&] {
                // Blocks until the front end's thread has answered.
                yes = GetUserPrompt().AskYesNo("Loader Detected", "Download the loader anyway?",
                                               CUserPrompt::ICON_QUESTION);
                GetUserPrompt().Tell("", "A notice", CUserPrompt::ICON_WARNING);
                ++answered;
            });
        },
        [&] { return answered == 1; }, std::chrono::seconds(20)));
    // Joined after Run has returned, so reading yes is ordered after the worker's write.
    worker.join();

    EXPECT_TRUE(yes);
    // Tell arrives as a NOTICE question after the Yes/No one.
    ASSERT_EQ(2u, frontEnd.questions.size());
    EXPECT_EQ(CQuestion::YES_NO, frontEnd.questions[0].kind);
    EXPECT_EQ("Loader Detected", frontEnd.questions[0].caption);
    EXPECT_EQ(CUserPrompt::ICON_QUESTION, frontEnd.questions[0].icon);
    EXPECT_EQ(CQuestion::NOTICE, frontEnd.questions[1].kind);
    EXPECT_TRUE(frontEnd.askedOnFrontEndThread);

    // Once cancelled, a question is answered No without reaching the front end.
    ASSERT_TRUE(frontEnd.Run(
        [&](CInstallSession& session) {
            // Questions are cancelled before the worker asks. Its question is answered No without
            // Ask being called, so the list stays at two.
            session.CancelQuestions();
            worker = std::thread([&] {
                afterCancel = GetUserPrompt().AskYesNo("Loader Detected", "Download the loader anyway?",
                                                       CUserPrompt::ICON_QUESTION);
                ++answered;
            });
        },
        [&] { return answered == 2; }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_FALSE(afterCancel);
    EXPECT_EQ(2u, frontEnd.questions.size());
}

TEST_F(InstallSessionTest, RollBackDuringTheUploadLeavesTheServerAsBefore)
{
    std::vector<tessaly_test::TestEntry> payload = {{"app/", ""}, {"app/index.php", "<?php echo 'hello';"}};
    // 300 pages of 2000 bytes each make many file transfers, so an index of 20 is reached while
    // the upload is still running.
    for (int i = 0; i < 300; ++i)
        payload.push_back({"app/page" + std::to_string(i) + ".php", std::string(2000, 'x')});
    Build(false, payload);
    // A folder that existed beforehand, holding a file of its own, to check that the rollback
    // removes only what the installation created.
    MakeServedFolder();
    ASSERT_TRUE(tessaly_test::WriteFile(Served("there-before.txt"), "there before"));
    // Snapshot of names and sizes, compared after the rollback.
    const auto before = TreeOf(Served());

    ThreadFrontEnd frontEnd(m_install.Installer());
    bool rolledBack = false;
    frontEnd.afterPump = [&](CInstallSession& session) {
        // Rolls back once, on the first pump after a transfer report with an index of at least 20.
        if (!rolledBack && frontEnd.lastTransfer.index >= 20) {
            rolledBack = true;
            session.RollBack();
        }
    };
    CInstallSession::CPlan plan = RemotePlan(false);
    plan.notRunning = true;
    ASSERT_TRUE(frontEnd.Run([&](CInstallSession& session) { session.RunAll(plan); }));

    ASSERT_TRUE(rolledBack);
    EXPECT_FALSE(frontEnd.endedOk);
    EXPECT_EQ("Installation is not complete: interrupted. What it had created was removed.",
              frontEnd.endMessage);
    // The ROLLBACK phase itself must have ended successfully.
    const std::pair<ESessionPhase, bool> removed = {ESessionPhase::ROLLBACK, true};
    EXPECT_NE(frontEnd.phasesEnded.end(),
              std::find(frontEnd.phasesEnded.begin(), frontEnd.phasesEnded.end(), removed));
    // Equal trees mean every added entry is gone and the existing file is untouched in name and
    // size; the next line checks its content.
    EXPECT_EQ(before, TreeOf(Served()));
    EXPECT_EQ("there before", tessaly_test::ReadFile(Served("there-before.txt")));
}

} // namespace
