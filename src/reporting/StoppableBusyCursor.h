#pragma once
// The busy cursor over a window while it waits for something: the wizard,
// the remote folder browser. Starts nest through one count for the whole
// process: the first start remembers the cursors of its windows and shows
// the busy cursor on them, the stop that brings the count back to zero
// restores them. A stop at zero does nothing.
#include <vector>
#include <wx/cursor.h>

class wxWindow;

class CStoppableBusyCursor
{
  public:
    explicit CStoppableBusyCursor(std::vector<wxWindow*> windows = {});
    ~CStoppableBusyCursor();

    void SetWindows(std::vector<wxWindow*> windows) { m_windows = std::move(windows); }
    void Start();
    void Stop();
    static int Count();

  private:
    std::vector<wxWindow*> m_windows;
    std::vector<wxCursor> m_saved;
};
