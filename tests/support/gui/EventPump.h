#pragma once
// The toolkit's event loop worked from a test on the GUI thread, between the
// steps that drive a window: what is pending handled now, or handled until a
// condition holds. For the GUI test programs only (it links the GUI toolkit).
#include <functional>

class wxDialog;

namespace tessaly_test
{

// Handles the events pending now: posted events, then what the toolkit has
// queued (X events, timers). A few rounds, so that what those handlers post
// is handled too.
void HandlePendingEvents();
// Handles events until predicate holds (true) or timeoutMs passes (false).
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs);

// The modal dialog shown last (the one on top), or null.
wxDialog* TopModalDialog();

} // namespace tessaly_test
