#pragma once
// What a configuration task (the fetch of the application's configuration
// files, or their save) ended with, gathered from its reports by the session
// and handed to the front end once the task has ended.
#include <vector>
#include <wx/string.h>

struct CConfigTaskResult {
    bool save = false;
    bool ok = false;
    // The server refused the account's password.
    bool loginRefused = false;
    // The failure's messages in the order reported (a save reports one per
    // file that failed).
    std::vector<wxString> messages;
    // The save's post-install script reply, when it gave one.
    wxString reply;
};
