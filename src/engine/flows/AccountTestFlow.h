#pragma once
// The decisions around the account test (task 2) that need no window: the
// account as typed into the record, its validation, the removal of what an
// earlier test left when the settings changed, the test itself with its time
// limit for the web address search, the overwrite question when the target
// already holds an installation, and the advice shown when the test fails.
// For a local installation, the checks of the chosen folder before the same
// task prepares it.
//
// Everything runs on the front end's thread. The worker's detection reports
// reach the front end on the worker thread; the front end hands them to the
// On* operations below, in order.
#include "state/Target.h"

#include <string>
#include <wx/string.h>

class CInstaller;
class CInstallerListener;
class CInstallerSimpleCallback;
class CHTTPDetectionCallback;
class CTaskStarter;
struct CAccountRecord;

class CAccountTestFrontEnd
{
  public:
    virtual ~CAccountTestFrontEnd() = default;
    // The status line: "Please wait: ..." or empty.
    virtual void ShowStatus(const wxString& text) = 0;
    // Yes/No with the question icon, captioned with the product name.
    virtual bool AskOverwrite(const wxString& question) = 0;
    virtual bool AskCreateFolder(const wxString& question) = 0;
    // A warning captioned with the product name.
    virtual void ShowWarning(const wxString& text) = 0;
    // The page's one-shot timer; it calls OnTimer when due.
    virtual void StartTimer(int milliseconds) = 0;
    virtual void StopTimer() = 0;
    // While busy the fields are read-only, the three buttons disabled and
    // the busy cursor on.
    virtual void SetBusy(bool busy) = 0;
    // The test is over and the page may be left (press Next).
    virtual void OnAccountAccepted() = 0;
    // The test failed; the page is editable again. reason: what was shown.
    virtual void OnAccountRejected(const wxString& reason) = 0;
};

// The fields of one tab as typed.
struct CAccountFields {
    bool sftp = false;
    wxString host;
    wxString userName;
    wxString password;
    wxString port;
    wxString folder;
};

class CAccountTestFlow
{
  public:
    // detectionSink and undoSink: the front end's callbacks that queue the
    // worker's reports; listener: the front end's listener, attached on reset.
    CAccountTestFlow(CInstaller& installer, CTaskStarter& starter, CAccountTestFrontEnd& frontEnd,
                     CHTTPDetectionCallback* detectionSink, CInstallerSimpleCallback* undoSink,
                     CInstallerListener* listener);

    // The fields into the record: trimmed, port 0 (or not a number) becomes
    // the protocol's default, the folder with "/" separators and a final "/".
    static void StoreAccount(const CAccountFields& fields, CAccountRecord& account);
    // Empty when the record may be tested, else the warning to show.
    static wxString ValidateAccount(const CAccountRecord& account);
    // "Please wait: <phase>" for a status code of the test, empty for others.
    static wxString StatusText(int code);
    // The advice for a failed test (worker reports the message as received).
    wxString BuildTestErrorText(int transferCode, const wxString& message) const;

    // The page is shown or reset after a failure.
    void Reset();
    // The web server page went back: test again even with unchanged settings.
    void RequestRetest() { m_retest = true; }

    // Next on the remote-account page, after StoreAccount. True: the page may
    // be left now; false: stay (invalid, or a task was started).
    bool Next();
    // Next on the local folder page with the folder as typed.
    bool NextLocal(const wxString& typedFolder);

    // Reports of the worker, in order.
    void OnDetectionStatus(int code);
    void OnDetectionResult(int value);
    void OnDetectionError(int responseCode, int transferCode, const std::string& message);
    void OnDetectionDone();
    // The removal task (started for changed settings) ended.
    void OnUndoResult(bool ok);
    void OnTimer();

    bool TimedOut() const { return m_timedOut; }
    bool TestStarted() const { return m_testStarted; }
    // The last OnDetectionResult value: 1 when the web address was found.
    int DetectionValue() const { return m_detectionValue; }

  private:
    bool StartAccountTestOnce();
    void TestFailed(const wxString& text);
    void OnClash();
    wxString OverwriteQuestion() const;
    bool LocalTargetIsFree();
    bool ConfirmLocalOverwrite();
    bool CreateLocalFolder(const wxString& folder);

    CInstaller& m_installer;
    CTaskStarter& m_starter;
    CAccountTestFrontEnd& m_frontEnd;
    CHTTPDetectionCallback* m_detectionSink;
    CInstallerSimpleCallback* m_undoSink;
    CInstallerListener* m_listener;
    CTarget m_savedTarget;
    bool m_local = false;
    bool m_accepted = false;
    bool m_testStarted = false;
    bool m_timedOut = false;
    // The previous settings' removal runs; a new work folder follows it.
    bool m_renewWorkFolder = false;
    bool m_resultArrived = false;
    bool m_retest = false;
    int m_detectionValue = 0;
    // The local target whose replacement the user accepted.
    std::string m_localOverwriteAccepted;
};
