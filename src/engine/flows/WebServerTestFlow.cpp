/*
 * Drives the web-server page's Next and Back decisions without a window, reaching the user through
 * CWebServerTestFrontEnd and the worker through CTaskStarter. Next stores the normalised address,
 * then leaves, stays with a warning, or starts the web-server test. The worker's reports come back
 * through the On* methods. A passed test sets m_passed, so the front end's own second Next leaves
 * at once. Back runs a one-time clean-up whose result arrives in OnUndoResult. Storing a changed
 * address clears the progress flags that belonged to the old address.
 */
#include "engine/flows/WebServerTestFlow.h"

#include "core/Installer.h"
#include "engine/workers/TaskStarter.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/InstallerListener.h"

#include <atomic>
#include <wx/intl.h>

namespace
{

// The web-server page counts the capability test as this many steps.
const int kCapabilitySteps = 23;
// One counter for the whole process, not for each flow; OnStepStart restarts it at
// STEP_CAPABILITY_FIRST.
std::atomic<int> g_capabilityStep{0};

} // namespace

CWebServerTestFlow::CWebServerTestFlow(CInstaller& installer, CTaskStarter& starter,
                                       CWebServerTestFrontEnd& frontEnd,
                                       CHTTPDetectionCallback* detectionSink,
                                       CInstallerSimpleCallback* undoSink, CInstallerListener* listener)
    : m_installer(installer), m_starter(starter), m_frontEnd(frontEnd), m_detectionSink(detectionSink),
      m_undoSink(undoSink), m_listener(listener)
{
}

wxString CWebServerTestFlow::NormalizeWebAddress(const wxString& typed)
{
    wxString address = typed;
    address.Trim(true).Trim(false);
    if (address.empty())
        return address;
    if (!address.EndsWith("/"))
        address += "/";
    const wxString lower = address.Lower();
    // The test is case-insensitive and matches anywhere in the text, so "LOCALHOST/app" becomes
    // "LOCALHOST/app/" with no scheme added.
    if (!lower.Contains("http://") && !lower.Contains("https://") && !lower.Contains("localhost"))
        address = "http://" + address;
    return address;
}

int CWebServerTestFlow::CapabilityStepCount()
{
    return g_capabilityStep;
}

void CWebServerTestFlow::Reset()
{
    // Clearing this flag means the next Back runs the clean-up again.
    m_leftoversRemoved = false;
    m_passed = false;
    m_frontEnd.SetBusy(false);
    m_installer.SetVerified(VERIFIED_WEB_SERVER_PING, false);
    m_frontEnd.ShowStatus(wxString());
    // The listener is handed back to the task starter each time the page is reset, including after
    // a failed test.
    m_starter.AttachListener(m_listener);
}

CWebServerTestFlow::ENext CWebServerTestFlow::Next(const wxString& typed, bool notRunning)
{
    m_typed = typed;
    m_notRunning = notRunning;
    // The address is stored before any early return, so even a Next that leaves keeps it and
    // clears stale progress when it changed.
    const wxString address = StoreAddress(typed);

    // OnStepComplete set this and the front end pressed Next itself; clearing it lets a later Next
    // decide normally.
    if (m_passed) {
        m_passed = false;
        return NEXT_LEAVE;
    }

    if (notRunning && m_installer.UsesWebServer()) {
        const wxString product = FromAnsi(m_installer.GetDescriptor().GetProductName());
        wxString text = wxString::Format(_("The %s installer requires access to a\nweb server for some "
                                           "installation tasks.\n\n"),
                                         product) +
                        _("Installation can be completed by running this installer\nagain at a later time.");
        if (!m_frontEnd.ConfirmNoWebServer(text))
            return NEXT_STAY;
    }
    m_installer.SetWebServer(!notRunning);
    // A continued run whose package is already uploaded and whose product is verified needs no
    // test. The web-server choice above is still recorded.
    if (m_installer.GetStartMode() == START_CONTINUE && m_installer.GetStep(STEP_PACKAGE_UPLOADED) &&
        m_installer.GetStep(STEP_PRODUCT_VERIFIED))
        return NEXT_LEAVE;
    if (!notRunning && (address.empty() || address == "http://")) {
        const wxString text =
            _("Please enter a valid URL for your web server\nor check 'My web server is not "
              "running yet',\nthen click Next to try again.");
        m_frontEnd.ShowWarning(text);
        m_frontEnd.OnWebServerRejected(text);
        return NEXT_STAY;
    }
    // A test that passed earlier still counts only while the address is unchanged, because
    // StoreAddress clears this flag on a change.
    if (m_installer.IsVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES) || notRunning)
        return NEXT_LEAVE;

    m_frontEnd.SetBusy(true);
    // The page stays busy until OnStepComplete or OnError ends the test.
    m_starter.StartWebServerTest(m_detectionSink);
    return NEXT_TESTING;
}

wxString CWebServerTestFlow::StoreAddress(const wxString& typed)
{
    const wxString address = NormalizeWebAddress(typed);
    GetAccountRecord().webAddress = address;
    const wxString previous = m_installer.GetWebAddress();
    m_installer.SetWebAddress(address);
    // What was tested or run at another address says nothing about this
    // one, however the page is left.
    if (address != previous) {
        m_installer.SetStep(STEP_POST_INSTALL_SCRIPT, false);
        m_installer.SetStep(STEP_PRODUCT_CONFIGURED, false);
        m_installer.SetVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES, false);
    }
    return address;
}

bool CWebServerTestFlow::Back(const wxString& typed)
{
    StoreAddress(typed);
    m_frontEnd.SetBusy(true);
    // The first Back starts the clean-up and answers false; after OnCleanedUp the front end
    // presses Back again, and this branch leaves.
    if (m_leftoversRemoved) {
        m_frontEnd.SetBusy(false);
        return true;
    }
    m_leftoversRemoved = true;
    m_starter.StartDeleteCreatedFiles(m_undoSink);
    return false;
}

void CWebServerTestFlow::OnUndoResult(bool ok)
{
    m_frontEnd.SetBusy(false);
    if (!ok) {
        m_frontEnd.ShowWarning(_("Error: Failed to clean temporary files from project folder.\nDirectory and "
                                 "files must be deleted manually."),
                               _("Failed to clean files"), true);
    }
    m_frontEnd.OnCleanedUp();
}

void CWebServerTestFlow::OnStepStart(int step)
{
    // Removal steps belong to the clean-up, not the capability test, so they neither count nor
    // change the status text.
    if (step == STEP_REMOVE_REMOTE || step == STEP_REMOVE_LOCAL)
        return;
    // On the first capability step the count goes 0 then 1, shown as "step 1 of 23".
    if (step == STEP_CAPABILITY_FIRST)
        g_capabilityStep = 0;
    ++g_capabilityStep;
    m_frontEnd.ShowStatus(_("Please wait") + ": " +
                          wxString::Format(_("Testing server capabilities (step %i of %i)"),
                                           static_cast<int>(g_capabilityStep), kCapabilitySteps));
}

void CWebServerTestFlow::OnStepComplete(int step)
{
    // Only the completion of the web-server test itself marks a pass; other steps completing
    // change nothing here.
    if (step != STEP_WEB_SERVER_TEST)
        return;
    m_installer.SetVerified(VERIFIED_WEB_SERVER_AND_CAPABILITIES, true);
    m_frontEnd.SetBusy(false);
    m_passed = true;
    m_frontEnd.OnWebServerAccepted();
}

void CWebServerTestFlow::OnError(const wxString& message)
{
    // A login request from the server reaches this method as the bare message "ACCESS".
    if (message == "ACCESS") {
        wxString userName;
        wxString password;
        const bool given = m_frontEnd.AskWebLogin(userName, password);
        // Reset runs whether or not a login was given, so the busy state and the ping flag are
        // cleared before the retry or the rejection.
        Reset();
        if (given) {
            m_installer.SetWebUserName(userName);
            m_installer.SetWebPassword(password);
            m_frontEnd.OnWebServerRetry();
        } else {
            m_frontEnd.OnWebServerRejected(_("The web server asks for a login."));
        }
        return;
    }
    m_frontEnd.ShowWarning(message);
    Reset();
    m_frontEnd.OnWebServerRejected(message);
}

void CWebServerTestFlow::OnDetectionResult(int value)
{
    // Any non-zero value counts as the server answering the ping.
    m_installer.SetVerified(VERIFIED_WEB_SERVER_PING, value != 0);
}
