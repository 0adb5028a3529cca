/*
 * Works the toolkit's event loop from a test: pending events are handled in rounds, waits poll a
 * condition between rounds, and the top modal dialog is found among the top-level windows.
 */
#include "support/gui/EventPump.h"

#include <chrono>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

namespace tessaly_test
{

void HandlePendingEvents()
{
    // Five rounds let the events posted by one round's handlers run in the next.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (loop != nullptr) {
            while (loop->Pending()) {
                loop->Dispatch();
            }
        } else {
            wxYield();
        }
    }
}

bool WaitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is checked before the deadline, so one that already holds returns true even
    // when timeoutMs is zero.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        HandlePendingEvents();
        wxMilliSleep(10);
    }
    return true;
}

wxDialog* TopModalDialog()
{
    wxDialog* top = nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal() && dialog->IsShown()) {
            // Later windows in the list overwrite earlier ones, so the last modal dialog shown
            // wins.
            top = dialog;
        }
    }
    return top;
}

} // namespace tessaly_test
