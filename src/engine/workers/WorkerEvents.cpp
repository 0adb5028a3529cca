/*
 * Defines the four event tags and the constructors and Clone methods of the installer events. Each
 * constructor passes its own id together with the shared type 12000 to wxEvent, and deep-copies
 * its string argument with wxString::Clone. Each Clone builds a fresh event through the
 * constructor and then copies any field the constructor does not take, so a cloned event shares no
 * string buffer with the one it came from.
 */
#include "engine/workers/WorkerEvents.h"

const wxEventTypeTag<CEventProgress> EVT_INSTALLER_PROGRESS(kInstallerEventType);
const wxEventTypeTag<CEventError> EVT_INSTALLER_ERROR(kInstallerEventType);
const wxEventTypeTag<CEventStepComplete> EVT_INSTALLER_STEP_COMPLETE(kInstallerEventType);
const wxEventTypeTag<CEventStepStart> EVT_INSTALLER_STEP_START(kInstallerEventType);

CEventProgress::CEventProgress(int step, int itemDone, int overallDone, int extra, int itemTotal,
                               int overallTotal, const wxString& name, int index, int count)
    : wxEvent(ID_EVENT_PROGRESS, kInstallerEventType), step(step), itemDone(itemDone),
      overallDone(overallDone), extra(extra), itemTotal(itemTotal), overallTotal(overallTotal),
      name(name.Clone()), index(index), count(count)
{
}

wxEvent* CEventProgress::Clone() const
{
    // The constructor clones the name.
    return new CEventProgress(step, itemDone, overallDone, extra, itemTotal, overallTotal, name, index,
                              count);
}

CEventError::CEventError(int step, int code, const wxString& message, bool offerReport, bool waitForAnswer)
    : wxEvent(ID_EVENT_ERROR, kInstallerEventType), step(step), code(code), message(message.Clone()),
      offerReport(offerReport), waitForAnswer(waitForAnswer)
{
}

wxEvent* CEventError::Clone() const
{
    return new CEventError(step, code, message, offerReport, waitForAnswer);
}

CEventStepComplete::CEventStepComplete(int step, const wxString& result)
    : wxEvent(ID_EVENT_STEP_COMPLETE, kInstallerEventType), step(step), result(result.Clone())
{
}

wxEvent* CEventStepComplete::Clone() const
{
    // flag and text are not constructor arguments, so they are copied here after construction;
    // text is cloned for the same reason the constructor clones result.
    CEventStepComplete* copy = new CEventStepComplete(step, result);
    copy->flag = flag;
    copy->text = text.Clone();
    return copy;
}

CEventStepStart::CEventStepStart(int step) : wxEvent(ID_EVENT_STEP_START, kInstallerEventType), step(step) {}

wxEvent* CEventStepStart::Clone() const
{
    // Beyond the step, only text needs copying, and it is cloned as well.
    CEventStepStart* copy = new CEventStepStart(step);
    copy->text = text.Clone();
    return copy;
}
