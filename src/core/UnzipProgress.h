#pragma once
// The progress sink of the local package writing (step 2): the installer
// core implements it and forwards each report to the attached listener.
#include <wx/string.h>

class CUnzipProgress
{
  public:
    virtual ~CUnzipProgress() = default;
    virtual void OnStepStart(int step) = 0;
    virtual void OnProgress(int step, int itemDone, int overallDone, int itemTotal, int overallTotal,
                            int extra, const wxString& name, int index, int count) = 0;
    virtual void OnStepComplete(int step, const wxString& result) = 0;

    // The item being written or removed, for the progress reports.
    wxString currentName;
};
