/*
 * Gives the message-box caption: the product name passed through FromAnsi.
 */
#include "engine/workers/TaskAdapters.h"

#include "core/Installer.h"
#include "platform/Encoding.h"

wxString ProductCaption(const CInstaller& installer)
{
    return FromAnsi(installer.GetDescriptor().GetProductName());
}
