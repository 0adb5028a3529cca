#pragma once
// The done page's decisions that need no window: how the installation ended
// in words, the permissions the server could not set, and what Finish
// records: the progress flags and the saved installation (never a password),
// and the post-install page that is now due in the browser.
#include <wx/string.h>

class CInstaller;

// The permissions to set by hand when the server cannot set them and the
// package asks for a warning; empty when none is due.
wxString BuildPermissionsNotice(const CInstaller& installer);
// The page's message.
wxString BuildDoneMessage(const CInstaller& installer, bool errorSeen);

struct CFinishResult {
    bool saved = false;
    // The package's interactive post-install page, when it is due now.
    wxString postInstallPageUrl;
    bool runConfigurationTool = false;
};
// Finish pressed. configureBox: the "Run Configuration Tool" box.
CFinishResult FinishInstallation(CInstaller& installer, bool errorSeen, bool configureBox);
