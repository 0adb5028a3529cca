#pragma once
// The program's icon (resource "DRIVER"): the wizard, the configuration tool
// and every dialog the program opens show it.
#include <wx/iconbndl.h>

class wxTopLevelWindow;

// The icon in 16, 32 and 48 pixels.
const wxIconBundle& GetProgramIcons();

// Gives window the program's icon. The first call also makes it the icon of
// every window that the toolkit opens without one of its own (message
// boxes, the folder chooser, the dialogs of the other parts), which then
// need no call of their own.
void UseProgramIcon(wxTopLevelWindow* window);
