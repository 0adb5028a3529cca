#pragma once
// One question from the engine to the person running the installation, of
// whatever front end. Questions of the flows are asked on the front end's
// thread; questions of workers and transfers (CUserPrompt, CTrustPrompt)
// are carried to that thread by the session while the asking thread waits.
// The front end answers each in its own way: the wizard with a dialog, the
// unattended installer from its options or the terminal, tests in code.
#include "engine/workers/UserPrompt.h"

#include <wx/string.h>

struct CQuestion {
    enum EKind {
        YES_NO,              // a worker's Yes/No question (CUserPrompt::AskYesNo)
        NOTICE,              // a notice with OK: worker notices, warnings, errors
        OVERWRITE,           // the target already holds an installation: replace it? (Yes/No)
        CREATE_FOLDER,       // the local folder does not exist: create it? (Yes/No)
        NO_WEB_SERVER,       // continue without a running web server? (OK/Cancel)
        WEB_LOGIN,           // the web server asks for a login (user name and password)
        RETRY,               // a failed step: try again? (Yes/No, warning icon)
        WORKER_ERROR,        // a worker error in the error dialog: retry or cancel
        TRUST_CERTIFICATE,   // the web or FTP server's certificate does not verify: trust it?
        TRUST_HOST_KEY,      // the SFTP server's host key is not known yet: trust it?
        PLAIN_FTP_LOGIN,     // an FTP server seen for the first time offers no TLS: log in unencrypted?
        SCRIPT_REPLY,        // what the post-install script answered (a notice)
        EARLIER_RUN,         // an earlier installation here did not finish: continue, roll back or stop
        NEWER_LOADER,        // a loader is on the server already: download the latest anyway? (Yes/No)
        WEB_ADDRESS_UNKNOWN, // RunAll: no web address was given and the account test found none (a notice)
    };

    EKind kind = NOTICE;
    // Empty: the product name.
    wxString caption;
    wxString text;
    CUserPrompt::EIcon icon = CUserPrompt::ICON_NONE;
    // Which answer Enter gives; every trust question defaults to No.
    bool defaultYes = true;

    // WORKER_ERROR: the error dialog may offer to send the log; with
    // waitForAnswer the worker waits for retry (yes) or cancel (no).
    bool offerReport = false;
    bool waitForAnswer = false;
    int code = 0;

    // TRUST_*, PLAIN_FTP_LOGIN: the host (with ":port" when not the default), libcurl's reason
    // for a certificate, the key type and SHA256 fingerprint of a host key.
    wxString host;
    wxString reason;
    wxString keyType;
    wxString fingerprint;
    // TRUST_CERTIFICATE: the certificate is the FTP server's, not the web server's.
    bool ftpServer = false;
    // EARLIER_RUN: the earlier installation is of this very package, so it
    // may be continued; otherwise it can only be rolled back.
    bool canContinue = false;
};

struct CAnswer {
    // Yes, OK, retry, trust; EARLIER_RUN: continue.
    bool yes = false;
    // EARLIER_RUN: roll the earlier installation back (neither this nor yes:
    // leave it and stop).
    bool rollBack = false;
    // WEB_LOGIN, when yes.
    wxString userName;
    wxString password;
};
