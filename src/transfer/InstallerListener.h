#pragma once
// The interfaces through which background work reports to the page that
// started it. Implementations copy the arguments into an event and queue it;
// every operation is called on the reporting thread, never the GUI thread.
#include <wx/string.h>

// Step identifiers carried by the reports.
enum EInstallerStep {
    STEP_UPLOAD_PACKAGE = 1,
    STEP_WRITE_PACKAGE = 2,
    STEP_REMOVE_REMOTE = 3,
    STEP_REMOVE_LOCAL = 4,
    STEP_LOADERS = 5,
    STEP_TIDY = 6,
    STEP_WEB_SERVER_TEST = 7,
    STEP_ACCOUNT_TEST_DONE = 8,
    STEP_CONFIG_FETCHED = 9,
    STEP_CONFIG_SAVED = 10,
    STEP_POST_INSTALL_SCRIPT_RUN = 11, // not STEP_POST_INSTALL_SCRIPT: that names a flag of the step record
    STEP_LOADER_ATTEMPT = 15,
    STEP_CAPABILITY_FIRST = 16,
    STEP_CAPABILITY_LAST = 50,
    STEP_DETECTION_FIRST = 80,
    STEP_DETECTION_LAST = 89,
    STEP_LOADER_CONNECT = 128,
    STEP_LOADER_RELAY = 129,
    STEP_LOADER_DOWNLOAD = 130,
    STEP_LOADER_UPLOAD = 131,
    STEP_PERMISSIONS = 160,
    STEP_UPLOAD_POOL_ERROR = 240,
    STEP_PERMISSION_POOL_ERROR = 241,
    STEP_CONFIG_SAVE_LOGIN = 242,
    STEP_CONFIG_FETCH_LOGIN = 243,
};

// The code of an upload pool error (STEP_UPLOAD_POOL_ERROR) when the server
// refused a connection (no connection, or "421"): fewer connections may
// help. Every other pool error carries -1.
const int kConnectionRefusedCode = 421;

class CInstallerListener
{
  public:
    virtual ~CInstallerListener() = default;
    virtual void OnStepStart(int step) = 0;
    virtual void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                            int extra, const wxString& name, int index, int count) = 0;
    virtual void OnActivity(bool finished) = 0;
    virtual void OnStepComplete(int step, const wxString& result) = 0;
    // With waitForAnswer the reporting thread blocks until the page answers.
    virtual void OnError(int step, const wxString& message, bool offerReport, bool waitForAnswer,
                         int code) = 0;
};

// Progress of the removal of an installation (steps 3 and 4).
class CRollbackCallback
{
  public:
    virtual ~CRollbackCallback() = default;
    virtual void OnStepStart(int step) = 0;
    virtual void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                            int extra, const wxString& name, int index, int count) = 0;
};

// Progress of the permission step (step 160).
class CChmodCallback
{
  public:
    virtual ~CChmodCallback() = default;
    virtual void OnStepStart(int step) = 0;
    virtual void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                            int extra, const wxString& name, int index, int count) = 0;
};
