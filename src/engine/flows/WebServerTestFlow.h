#pragma once
// The decisions around the web-server test (task 6) that need no window:
// the typed address normalised, the "web server is not running yet" choice,
// which progress flags a new address clears, whether the test is needed, the
// capability test's step count, a login when the server asks for one, and
// the removal of the earlier tests' files when the user goes back.
//
// Front end thread only; the worker's reports are handed to the On*
// operations in the order they were reported.
#include <wx/string.h>

class CInstaller;
class CInstallerListener;
class CInstallerSimpleCallback;
class CHTTPDetectionCallback;
class CTaskStarter;

class CWebServerTestFrontEnd
{
  public:
    virtual ~CWebServerTestFrontEnd() = default;
    virtual void ShowStatus(const wxString& text) = 0;
    // OK/Cancel with the information icon; true for OK.
    virtual bool ConfirmNoWebServer(const wxString& text) = 0;
    // A warning (or, with error set, an error) captioned with the product
    // name, or with caption when it is not empty.
    virtual void ShowWarning(const wxString& text, const wxString& caption = wxString(),
                             bool error = false) = 0;
    // The web server asks for a login: the login prompt. True for OK, with
    // the user name and password filled in.
    virtual bool AskWebLogin(wxString& userName, wxString& password) = 0;
    virtual void SetBusy(bool busy) = 0;
    // The test passed: press Next.
    virtual void OnWebServerAccepted() = 0;
    // Press Next again: the test runs once more (with the login just given).
    virtual void OnWebServerRetry() = 0;
    // The test failed; the address can be edited again.
    virtual void OnWebServerRejected(const wxString& reason) = 0;
    // Going back: the clean-up ended, press Back.
    virtual void OnCleanedUp() = 0;
};

class CWebServerTestFlow
{
  public:
    enum ENext { NEXT_LEAVE, NEXT_STAY, NEXT_TESTING };

    CWebServerTestFlow(CInstaller& installer, CTaskStarter& starter, CWebServerTestFrontEnd& frontEnd,
                       CHTTPDetectionCallback* detectionSink, CInstallerSimpleCallback* undoSink,
                       CInstallerListener* listener);

    // Trimmed; with a final "/"; "http://" in front unless the address
    // names a scheme or localhost. Empty stays empty.
    static wxString NormalizeWebAddress(const wxString& typed);

    // The page is shown, or a test failed.
    void Reset();
    // Next pressed with the address as typed and the "not running yet" box.
    ENext Next(const wxString& typed, bool notRunning);
    // Back pressed with the address as typed, which is kept as Next would
    // keep it. True: leave now, and the account page must test again;
    // false: the clean-up runs, OnCleanedUp follows.
    bool Back(const wxString& typed);

    // Reports of the worker.
    void OnStepStart(int step);
    void OnStepComplete(int step);
    void OnError(const wxString& message);
    void OnDetectionResult(int value);
    void OnUndoResult(bool ok);

    // The capability test's steps seen so far (one count for the process).
    static int CapabilityStepCount();

  private:
    // The tidied address into the account record and the core; answers it.
    wxString StoreAddress(const wxString& typed);

    CInstaller& m_installer;
    CTaskStarter& m_starter;
    CWebServerTestFrontEnd& m_frontEnd;
    CHTTPDetectionCallback* m_detectionSink;
    CInstallerSimpleCallback* m_undoSink;
    CInstallerListener* m_listener;
    bool m_leftoversRemoved = false;
    // The page pressed Next itself after a passed test.
    bool m_passed = false;
    wxString m_typed;
    bool m_notRunning = false;
};
