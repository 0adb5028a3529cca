#pragma once
// What the upload, clean-up and configuration tests share: a remote
// installation of a test package into a fresh folder below the hosting
// stack's web root over FTP or SFTP, a task context whose upload pool the
// test may stop from another thread, and comparisons of what the server
// holds with what tar makes of the same payload.
#include "TestTaskContext.h"

#include "support/TestPackage.h"
#include "transfer/FTPThreadPool.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine_test
{

// A task context whose running upload pool can be stopped from another
// thread, as the worker's stop does; the pool stays alive until the stop has
// returned.
class StoppableTaskContext : public TestTaskContext
{
  public:
    using TestTaskContext::TestTaskContext;
    void SetUploadPool(CFTPThreadPool* pool) override;
    // Stops the running pool; false when none runs.
    bool StopPool();

  private:
    std::mutex m_poolLock;
    CFTPThreadPool* m_running = nullptr;
};

// Stops the context's pool from a thread of its own once the listener has
// received a report the predicate accepts (by default a progress report of
// file number atFile or later), as the worker's stop does.
class PoolStopper
{
  public:
    PoolStopper(StoppableTaskContext& context, RecordingListener& listener, int atFile);
    PoolStopper(StoppableTaskContext& context, RecordingListener& listener,
                std::function<bool(const Report&)> predicate);
    ~PoolStopper();
    // Whether it stopped the pool; waits for the stopping thread to end.
    bool Stopped();

  private:
    std::thread m_thread;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_done{false};
};

// Entries of several kinds and modes below the top folder "app/".
std::vector<tessaly_test::TestEntry> SamplePayload(int extraFiles = 0);
std::string RandomBytes(size_t size, unsigned seed);

// What tar -xzf makes of the payload: the folder of its top folder "app".
std::string TarReference(const tessaly_test::TempFolder& scratch,
                         const std::vector<tessaly_test::TestEntry>& payload);

// Same relative paths, sizes and bytes; with modes set, the same permission
// bits too.
void ExpectSameTree(const std::string& expected, const std::string& actual, bool modes);

// Upload attempts the FTP server logged below a folder of the web root.
int LoggedUploads(const std::string& folder);

enum class Protocol { Ftp, Sftp };
const char* ProtocolName(Protocol protocol);

// A remote installation into web root/<unique folder>/ with package folder
// "shop", the stack's account and an installer core that found out what the
// account test would have (uploads overwrite, permissions can be set).
class RemoteInstallTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Call AddTypicalDescriptor-style additions through m_install.Package()
    // first when the test needs them.
    CInstaller& Build(Protocol protocol, const std::vector<tessaly_test::TestEntry>& payload);
    // A folder below the web root, owned by the account.
    void MakeServedFolder(const std::string& folder);
    // Points the account at another folder below the web root.
    void UseFolder(Protocol protocol, const std::string& folder);
    std::string WebRoot() const;
    // The test's folder on the web server's disk.
    std::string Served(const std::string& relative = std::string()) const;
    bool Upload(StoppableTaskContext& context);

    std::string m_folder;
    std::vector<std::string> m_extraFolders;
    tessaly_test::TempFolder m_scratch;
    TestInstallation m_install;
    RecordingListener m_listener;
};

} // namespace engine_test
