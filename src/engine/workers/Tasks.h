#pragma once
// The bodies of the worker's tasks. The dispatcher of CInstallerWorkerThread
// calls them on the worker thread; tests call them directly with a context of
// their own. Each returns false when it stopped or failed, after reporting
// the failure itself (ReportError with its own step id).
#include <vector>
#include <wx/string.h>

class CTaskContext;
class CArchiveBase;
class CCurlProgress;
class CInstallerCurlProgress;
class CHTTPDetectionCallback;
class CRollbackCallback;
class CChmodCallback;
struct CConfigFileRecord;

// Task 0: the package upload through the upload pool, then the permissions.
bool UploadPackage(CTaskContext& context, CInstallerCurlProgress& stepProgress,
                   CChmodCallback* chmodCallback);
// Task 1: the package written into the local folder from the open archive.
bool WritePackage(CTaskContext& context, CArchiveBase& archive);
// Task 2: the remote-account test and web address search; results go to the callback only.
void TestRemoteAccount(CTaskContext& context, CHTTPDetectionCallback& callback);
// Task 3: removal of what the installation created (rollback, then clean-up).
bool DeleteCreatedFiles(CTaskContext& context, CRollbackCallback& rollbackCallback);
// Task 4: loader check and provisioning.
bool InstallLoaders(CTaskContext& context, CInstallerCurlProgress& stepProgress);
// Task 5: tidy of the temporary helper files.
bool Tidy(CTaskContext& context);
// Task 6, first half: the ping of the helper script; reports its own error (step 7).
bool TestWebServer(CTaskContext& context);
// Task 6, second half, after OnDetectionResult(1).
bool TestServerCapabilities(CTaskContext& context);
// Tasks 8 and 9: configuration files.
bool FetchConfiguration(CTaskContext& context);
bool SaveConfiguration(CTaskContext& context, const std::vector<CConfigFileRecord>& files);
// Tasks 10 and 9: the post-install script; its reply goes to reply.
bool RunPostInstallScript(CTaskContext& context, wxString& reply);
// Tests only: how long (seconds) the post-install request may go without
// data before it ends; 0 restores the limit of downloads.
void SetPostInstallStallSeconds(int seconds);
