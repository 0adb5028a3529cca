// Uploads a tar.gz package with the upload pool, as the installer does, and
// prints how long the queue scan and the upload took. Used by upload.sh; the
// password comes from the environment (TESSALY_BENCH_PASS), never argv.
//
//   upload_pool --protocol ftp|sftp --host H --port P --user U --folder F
//               --package P.tar.gz [--threads 5] [--prefix shop]
//               [--fingerprint SHA256:...]
#include "package/TGZArchive.h"
#include "state/AccountRecord.h"
#include "state/TransactionManager.h"
#include "transfer/CurlManager.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/TrustStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <wx/init.h>

namespace
{

// Accepts exactly the host key the caller names, and the bench's plain FTP
// server; nothing else.
class ExpectedKeyPrompt : public CTrustPrompt
{
  public:
    // Host keys are accepted only when --fingerprint is given and matches exactly, so an empty
    // option refuses every key. Certificates are always refused, and plain FTP logins are always
    // allowed.
    explicit ExpectedKeyPrompt(const std::string& fingerprint) : m_fingerprint(fingerprint) {}
    bool AskTrustCertificate(const wxString&, const wxString&) override { return false; }
    bool AskPlainFtpLogin(const wxString&) override { return true; }
    bool AskTrustHostKey(const wxString&, const wxString&, const wxString& fingerprint) override
    {
        return !m_fingerprint.empty() && fingerprint == wxString::FromUTF8(m_fingerprint);
    }

  private:
    std::string m_fingerprint;
};

// Ignores progress and prints each error. The failed flag is atomic because main polls it while
// the upload runs on another thread.
class ErrorPrinter : public CInstallerListener
{
  public:
    void OnStepStart(int) override {}
    void OnProgress(int, int, int, int, int, int, const wxString&, int, int) override {}
    void OnActivity(bool) override {}
    void OnStepComplete(int, const wxString&) override {}
    void OnError(int step, const wxString& message, bool, bool, int) override
    {
        fprintf(stderr, "error (step %d): %s\n", step, static_cast<const char*>(message.utf8_str()));
        failed = true;
    }
    std::atomic<bool> failed{false};
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments are read in pairs, and a later pair overwrites an earlier one. A lone trailing
    // argument is ignored. --threads and --prefix have defaults; a missing --port gives atoi("") =
    // 0.
    std::map<std::string, std::string> options = {{"--threads", "5"}, {"--prefix", "shop"}};
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    const char* password = getenv("TESSALY_BENCH_PASS");
    // Only the package, the host and the password are checked. Any --protocol other than "sftp"
    // means FTP.
    if (options["--package"].empty() || options["--host"].empty() || !password) {
        fprintf(stderr,
                "usage: TESSALY_BENCH_PASS=... %s --protocol ftp|sftp --host H --port P --user U "
                "--folder F --package P.tar.gz [--threads 5] [--prefix shop] [--fingerprint SHA256:...]\n",
                argv[0]);
        return 2;
    }
    wxInitializer wx;
    CCurlManager::GlobalInit();
    ExpectedKeyPrompt prompt(options["--fingerprint"]);
    SetTrustPrompt(&prompt);

    CAccountRecord& account = GetAccountRecord();
    account.protocol = options["--protocol"] == "sftp" ? PROTOCOL_SFTP : PROTOCOL_FTP;
    account.host = wxString::FromUTF8(options["--host"]);
    account.port = atoi(options["--port"].c_str());
    account.userName = wxString::FromUTF8(options["--user"]);
    account.password = wxString::FromUTF8(password);
    account.remoteFolder = wxString::FromUTF8(options["--folder"]);

    // The target repeats the account record's fields, since both the queue scan and the upload
    // take the target.
    CTarget target;
    target.SetRemote(true);
    target.SetHost(account.host);
    target.SetUserName(account.userName);
    target.SetPassword(account.password);
    target.SetRemoteFolder(account.remoteFolder);
    target.SetPort(account.port);

    // Opening at the end makes tellg the file's size, and the whole file is then used as the
    // archive section starting at offset 0.
    std::ifstream size(options["--package"], std::ios::binary | std::ios::ate);
    const int32_t length = static_cast<int32_t>(size.tellg());
    CTransactionManager transactions;
    ErrorPrinter listener;
    CFTPThreadPool pool(false, false, CServerCapabilities(), nullptr, &listener, &transactions,
                        wxString::FromUTF8(options["--prefix"]));

    // The scan time includes opening the archive and building the queue. The archive is closed and
    // opened again so that the upload reads the package from its start.
    const auto start = std::chrono::steady_clock::now();
    CTGZArchive archive;
    if (!archive.Open(options["--package"], 0, length) || !pool.BuildQueue(target, &archive)) {
        fprintf(stderr, "cannot read the package\n");
        return 1;
    }
    archive.Close();
    const double scan = Seconds(start);
    const auto uploadStart = std::chrono::steady_clock::now();
    if (!archive.Open(options["--package"], 0, length))
        return 1;
    // An error pauses the pool until someone answers it; as the installer's
    // actions do, the run is then stopped.
    std::atomic<bool> ended{false};
    bool ok = false;
    std::thread run([&] {
        ok = pool.RunUpload(atoi(options["--threads"].c_str()), target, false, &archive);
        ended = true;
    });
    // While an error stands, Resume releases the pause and Stop ends the run; both are repeated on
    // each 20 ms poll until RunUpload returns.
    while (!ended) {
        if (listener.failed) {
            pool.Resume();
            pool.Stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // ok is written by the upload thread, so it is read only after join.
    run.join();
    archive.Close();
    const double upload = Seconds(uploadStart);
    // The total is measured from the first start, so it covers both the scan and the upload.
    printf("files %d bytes %lld scan %.2f s upload %.2f s total %.2f s result %s\n", pool.GetFileCount(),
           static_cast<long long>(pool.GetTotalBytes()), scan, upload, Seconds(start), ok ? "ok" : "failed");
    // The prompt is unregistered before the local object it points to goes out of scope.
    SetTrustPrompt(nullptr);
    CCurlManager::GlobalCleanup();
    // Exits with 0 only when RunUpload succeeded and no error was reported, even a paused one.
    return ok && !listener.failed ? 0 : 1;
}
