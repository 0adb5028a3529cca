#pragma once
// The events through which a page hands a worker's reports to its own
// event handler. All four share the event type 12000 and are told apart by
// their id, so a page binds one handler per id:
//
//   Bind(EVT_INSTALLER_PROGRESS, &Page::OnProgressEvent, this, ID_EVENT_PROGRESS);
//
// They are queued from the worker thread with wxQueueEvent, which takes the
// event as it is; Clone copies the strings so that no buffer is shared
// between threads when a handler re-queues an event.
#include <wx/event.h>
#include <wx/string.h>

inline constexpr wxEventType kInstallerEventType = 12000;

enum EInstallerEventId {
    ID_EVENT_PROGRESS = 5000,
    ID_EVENT_ERROR = 5001,
    ID_EVENT_STEP_COMPLETE = 5002,
    ID_EVENT_STEP_START = 5003,
};

class CEventProgress : public wxEvent
{
  public:
    CEventProgress(int step, int itemDone, int overallDone, int extra, int itemTotal, int overallTotal,
                   const wxString& name, int index, int count);
    wxEvent* Clone() const override;

    int step;
    int itemDone;
    int overallDone;
    int extra;
    int itemTotal;
    int overallTotal;
    wxString name;
    int index;
    int count;
};

class CEventError : public wxEvent
{
  public:
    CEventError(int step, int code, const wxString& message, bool offerReport, bool waitForAnswer);
    wxEvent* Clone() const override;

    int step;
    int code;
    wxString message;
    bool offerReport;
    bool waitForAnswer;
};

class CEventStepComplete : public wxEvent
{
  public:
    CEventStepComplete(int step, const wxString& result);
    wxEvent* Clone() const override;

    int flag = 1;
    int step;
    wxString text;
    wxString result;
};

class CEventStepStart : public wxEvent
{
  public:
    explicit CEventStepStart(int step);
    wxEvent* Clone() const override;

    int step;
    wxString text;
};

// One tag per class, all of the value 12000, so that Bind hands each handler
// its own class.
extern const wxEventTypeTag<CEventProgress> EVT_INSTALLER_PROGRESS;
extern const wxEventTypeTag<CEventError> EVT_INSTALLER_ERROR;
extern const wxEventTypeTag<CEventStepComplete> EVT_INSTALLER_STEP_COMPLETE;
extern const wxEventTypeTag<CEventStepStart> EVT_INSTALLER_STEP_START;
