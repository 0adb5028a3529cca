#pragma once
// Progress sinks of the transfer session. Reports arrive on the thread that
// runs the transfer, as often as libcurl calls its progress hook.
#include <cstdint>
#include <wx/string.h>

class CCurlProgress
{
  public:
    virtual ~CCurlProgress() = default;
    // True aborts the running transfer (libcurl result 42).
    virtual bool OnProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                            const wxString& name, int index, int count) = 0;
    virtual void OnComplete() = 0;
    virtual void OnStart() = 0;
    // A transfer of unknown size shows activity instead of progress.
    virtual int OnActivity(bool finished) { return 1; }
    virtual void SetDownloadSide(bool downloadSide) {}

    int32_t current = 0;      // bytes of the current item
    int32_t doneBefore = 0;   // bytes of the items finished before it
    int32_t extraBase = 0;    // a second base that owners may use
    int32_t overallTotal = 0; // total bytes of all items
};
