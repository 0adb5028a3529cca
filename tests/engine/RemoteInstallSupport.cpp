/*
 * Implements the shared helpers of the remote installation tests. The task context records each
 * upload pool it is given, under a lock, so that another thread can stop that pool. A
 * PoolStopper's thread polls a RecordingListener and stops the pool once a matching report
 * arrives. Payload builders use fixed-seed random contents, and tree comparisons check the
 * server's files against what tar extracts from the same payload. RemoteInstallTest picks a unique
 * folder name in SetUp, and Build must run before Upload: it makes that folder, hands it to the
 * web user, points the FTP or SFTP account at it and attaches the listener.
 */
#include "RemoteInstallSupport.h"

#include "engine/workers/Tasks.h"
#include "state/AccountRecord.h"
#include "state/ServerCapabilities.h"
#include "transfer/CurlManager.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace engine_test
{

using namespace transfer_test;

void StoppableTaskContext::SetUploadPool(CFTPThreadPool* pool)
{
    // Taking m_poolLock makes the change wait for a StopPool in progress, so the pool being
    // stopped is not swapped or cleared mid-stop; passing null clears m_running, after which
    // StopPool returns false.
    std::lock_guard<std::mutex> lock(m_poolLock);
    TestTaskContext::SetUploadPool(pool);
    m_running = pool;
}

bool StoppableTaskContext::StopPool()
{
    // The same lock is held across Stop, so SetUploadPool cannot replace or clear the pool while
    // it is being stopped.
    std::lock_guard<std::mutex> lock(m_poolLock);
    if (!m_running)
        return false;
    m_running->Stop();
    return true;
}

// Delegates with a predicate that accepts the first progress report whose index is atFile or
// higher; with atFile 3, a report of index 3, 4 or later fires it.
PoolStopper::PoolStopper(StoppableTaskContext& context, RecordingListener& listener, int atFile)
    : PoolStopper(context, listener, [atFile](const Report& report) {
          return report.kind == Report::PROGRESS && report.index >= atFile;
      })
{
}

PoolStopper::PoolStopper(StoppableTaskContext& context, RecordingListener& listener,
                         std::function<bool(const Report&)> predicate)
{
    // context and listener are captured by reference, so both must outlive the stopper. The thread
    // waits in 50 ms slices so it notices m_done between waits. A match while no pool runs does
    // not end it; it keeps polling until a stop succeeds or m_done is set.
    m_thread = std::thread([this, &context, &listener, predicate] {
        while (!m_done) {
            const bool reached = listener.WaitFor(predicate, std::chrono::milliseconds(50));
            if (reached && context.StopPool()) {
                m_stopped = true;
                return;
            }
        }
    });
}

PoolStopper::~PoolStopper()
{
    // m_done is set before the join so the thread ends within about one 50 ms wait instead of
    // blocking until a matching report.
    m_done = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool PoolStopper::Stopped()
{
    // The thread is ended first so m_stopped is final when read; after this the stopper no longer
    // reacts to reports.
    m_done = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_stopped;
}

std::string RandomBytes(size_t size, unsigned seed)
{
    // The same size and seed always give the same bytes, and each generator output is cut to its
    // low byte; size 0 gives an empty string.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

std::vector<tessaly_test::TestEntry> SamplePayload(int extraFiles)
{
    // Each folder entry comes before its files. The random files each have their own seed, and
    // their sizes are 16383, 16384 and 600 KiB plus 17 bytes.
    std::vector<tessaly_test::TestEntry> payload = {
        {"app/", "", 0755},
        {"app/index.php", "<?php echo 'hello';", 0644},
        {"app/bin/", "", 0750},
        {"app/bin/run.sh", "#!/bin/sh\necho run\n", 0755},
        {"app/config/", "", 0700},
        {"app/config/settings.php", "<?php $a = 1;", 0600},
        {"app/data/", "", 0777},
        {"app/data/empty.txt", "", 0640},
        {"app/lib/deep/er/", "", 0755},
        {"app/lib/deep/er/big.bin", RandomBytes(600 * 1024 + 17, 1), 0644},
        {"app/lib/edge.bin", RandomBytes(16384, 2), 0444},
        {"app/lib/small.bin", RandomBytes(16383, 3), 0604},
    };
    // The folder entry is added only when files follow. File i gets 2000 + 700*i bytes from seed
    // 100 + i, so file-2.txt has 3400 bytes from seed 102.
    if (extraFiles > 0)
        payload.push_back({"app/many/", "", 0755});
    for (int i = 0; i < extraFiles; ++i)
        payload.push_back({"app/many/file-" + std::to_string(i) + ".txt",
                           RandomBytes(2000 + 700 * static_cast<size_t>(i), 100 + i), 0644});
    return payload;
}

std::string TarReference(const tessaly_test::TempFolder& scratch,
                         const std::vector<tessaly_test::TestEntry>& payload)
{
    const std::string archive = scratch.File("reference.tar.gz");
    EXPECT_TRUE(tessaly_test::WriteFile(archive, tessaly_test::MakeTarGz(payload)));
    const std::string folder = scratch.File("reference");
    // Emptying the folder first drops what a former run left, so the reference holds only this
    // payload.
    RemoveTree(folder);
    mkdir(folder.c_str(), 0755);
    const std::string command = "tar -C '" + folder + "' -xzf '" + archive + "'";
    // A nonzero tar exit fails the test, but the path is still returned.
    EXPECT_EQ(0, system(command.c_str()));
    return folder + "/app";
}

void ExpectSameTree(const std::string& expected, const std::string& actual, bool modes)
{
    const std::map<std::string, long long> want = ListTree(expected);
    const std::map<std::string, long long> got = ListTree(actual);
    // The whole listings are compared first; then each expected entry gets its permission bits
    // compared when modes is set. Its bytes are compared only when it is a file (no trailing '/')
    // that the actual tree also has, so a missing file is reported once, by the map comparison.
    EXPECT_EQ(want, got);
    for (const auto& entry : want) {
        const std::string a = expected + "/" + entry.first;
        const std::string b = actual + "/" + entry.first;
        if (modes) {
            EXPECT_EQ(ModeOf(a) & 0777, ModeOf(b) & 0777) << entry.first;
        }
        if (entry.first.back() != '/' && got.count(entry.first)) {
            EXPECT_TRUE(ReadFile(a) == ReadFile(b)) << entry.first;
        }
    }
}

int LoggedUploads(const std::string& folder)
{
    std::ifstream in(HostingEnv::Get()["TESSALY_FTP_LOG"]);
    std::string line;
    int count = 0;
    // The slashes around the folder keep a folder named install1 from also counting lines for
    // install10; an unreadable log gives 0.
    const std::string needle = "/" + folder + "/";
    while (std::getline(in, line)) {
        if (line.find(" UPLOAD: ") != std::string::npos && line.find(needle) != std::string::npos)
            ++count;
    }
    return count;
}

const char* ProtocolName(Protocol protocol)
{
    return protocol == Protocol::Ftp ? "FTP" : "SFTP";
}

void RemoteInstallTest::SetUp()
{
    REQUIRE_HOSTING();
    // The folder name is unique per test, so runs do not see each other's files.
    m_folder = UniqueName("install");
    // vsftpd takes quotes in "SITE chmod" for part of the name.
    CCurlManager::SetActiveMode(false);
    CCurlManager::SetQuotePaths(false);
    // The global default permissions are reset so values from an earlier test do not carry over.
    GetServerDefaultPermissions() = CServerDefaultPermissions();
}

void RemoteInstallTest::TearDown()
{
    // m_listener is declared after m_install and is destroyed before it, so the installer must not
    // keep a pointer to it.
    if (m_install.Built())
        m_install.Installer().AttachListener(nullptr);
    if (!HostingEnv::Get().Loaded())
        return;
    RemoveTree(Served());
    for (const std::string& folder : m_extraFolders)
        RemoveTree(WebRoot() + "/" + folder);
    // Quote paths are switched back on and default permissions reset so tests outside this fixture
    // see the usual settings.
    CCurlManager::SetQuotePaths(true);
    GetServerDefaultPermissions() = CServerDefaultPermissions();
}

std::string RemoteInstallTest::WebRoot() const
{
    return HostingEnv::Get()["TESSALY_WEB_ROOT"];
}

std::string RemoteInstallTest::Served(const std::string& relative) const
{
    // An empty relative path gives <web root>/<folder>; otherwise the relative path is appended
    // after one slash.
    return WebRoot() + "/" + m_folder + (relative.empty() ? "" : "/" + relative);
}

void RemoteInstallTest::MakeServedFolder(const std::string& folder)
{
    // The account test would have made it; the account must own it.
    const std::string path = WebRoot() + "/" + folder;
    // mkdir must succeed, so the folder must not exist yet; ownership then goes to the
    // TESSALY_WEB_USER account.
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    const struct passwd* user = getpwnam(HostingEnv::Get()["TESSALY_WEB_USER"].c_str());
    ASSERT_NE(nullptr, user);
    ASSERT_EQ(0, chown(path.c_str(), user->pw_uid, user->pw_gid));
}

void RemoteInstallTest::UseFolder(Protocol protocol, const std::string& folder)
{
    // The FTP/SFTP path and the HTTP address get the same folder with a trailing slash, so uploads
    // and requests reach the same place.
    const std::string remote = HostingEnv::Get()["TESSALY_FTP_WEB_FOLDER"] + "/" + folder + "/";
    if (protocol == Protocol::Ftp)
        UseFtpAccount(remote);
    else
        UseSftpAccount(remote);
    GetAccountRecord().webAddress =
        wxString::FromUTF8(HostingEnv::Get()["TESSALY_HTTP_URL"] + "/" + folder + "/");
}

CInstaller& RemoteInstallTest::Build(Protocol protocol, const std::vector<tessaly_test::TestEntry>& payload)
{
    // The descriptor and payload go into the package before Build. The served folder exists before
    // the account is pointed at it. The web address is copied from the account record only after
    // UseFolder has set it.
    m_install.AddTypicalDescriptor("shop");
    m_install.Package().SetPayloadTarGz(payload);
    CInstaller& installer = m_install.Build();
    MakeServedFolder(m_folder);
    UseFolder(protocol, m_folder);
    installer.SetRemote(true);
    installer.SetPackageFolderName("shop");
    GetAccountRecord().packageFolderName = "shop";
    installer.SetWebAddress(GetAccountRecord().webAddress);
    CServerCapabilities& caps = installer.GetServerCapabilities();
    caps.uploadsMayOverwrite = true;
    caps.permissionsCanBeSet = true;
    installer.AttachListener(&m_listener);
    return installer;
}

bool RemoteInstallTest::Upload(StoppableTaskContext& context)
{
    CInstaller& installer = m_install.Installer();
    // A pool error pauses the pool until the page reacts by stopping the
    // worker; without this a failing test would hang instead of failing.
    PoolStopper onError(context, m_listener, [](const Report& report) {
        return report.kind == Report::ERROR &&
               (report.step == STEP_UPLOAD_POOL_ERROR || report.step == STEP_PERMISSION_POOL_ERROR);
    });
    // onError's destructor runs after UploadPackage returns and joins its thread, so its stop
    // cannot reach a later upload.
    return UploadPackage(context, installer.GetUploadProgress(), &installer);
}

} // namespace engine_test
