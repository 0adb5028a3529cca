/*
 * Rewrites the engine's wizard-oriented sentences into command-line instructions by plain
 * substring replacement from a fixed table. Entries are applied in table order over the whole
 * text, so an entry must come before any shorter one it contains; otherwise the shorter would
 * replace part of it first and the longer would no longer match. Text matching no entry comes back
 * unchanged.
 */
#include "CommandLineWording.h"

namespace
{

// One replacement: the exact wizard wording, newlines included, and its command-line wording, both
// read as UTF-8.
struct CRewording {
    const char* wizard;
    const char* commandLine;
};

// Whole sentences (or their clauses that name a button), longest first where
// one contains another. The engine's texts are English here: the unattended
// installer loads no catalog.
const CRewording kRewordings[] = {
    {"Please check settings, check whether the server is available and click Next to try again.",
     "Please check the settings and whether the server is available, then run the command again."},
    {"Please check settings then click Next to try again.",
     "Please check the settings, then run the command again."},
    {"Please check settings, then click Next to try again.",
     "Please check the settings, then run the command again."},
    {"Then click Next to try again, or Back to change the install location or other details if needed.",
     "Then run the command again, with another --web-address or --folder if needed."},
    {"Please check folder permissions on the target web server, then click Next to retry.",
     "Please check folder permissions on the target web server, then run the command again."},
    {"Please correct the URL and click Next, or click Back to change the install folder.",
     "Please correct --web-address or --folder, then run the command again."},
    {"Please enter a valid URL for your web server\nor check 'My web server is not running yet',\nthen click "
     "Next to try again.",
     "Please give a valid address of your web server with --web-address,\nor --no-web-server when it is not "
     "running yet."},
    {"Please enter the path of the install folder relative to\nthe ftp account's home folder, then click "
     "Next "
     "to continue.",
     "Please give --folder relative to the account's home folder."},
    {"Please enter the path of the install folder relative to\nthe sftp account's home folder, then click "
     "Next "
     "to continue.",
     "Please give --folder relative to the account's home folder."},
    {"Please enter a username and password,\nthen try again.", "Please give --user and the password."},
    {"Clicking Cancel will use an alternative method.", "Without a retry an alternative method is used."},
    {"Click OK to view the Loader Wizard page in your web browser.",
     "The Loader Wizard page's address follows (\"Open in a browser\")."},
    // The same command alone stops at the question what to do with this
    // unfinished attempt; the answer that completes it is to continue it.
    {"Run the installer again to complete the tasks.",
     "To complete it, run the same command again with --earlier-run continue: it goes on from what this "
     "attempt finished."},
};

} // namespace

wxString CommandLineWording(const wxString& text)
{
    // Every wizard sentence in the table contains "lick" (Click, click, Clicking) or "again", so
    // text with neither cannot match and skips the table loop.
    if (!text.Contains("lick") && !text.Contains("again"))
        return text;
    wxString out = text;
    // Replace changes every occurrence, so a sentence repeated in one text is reworded each time.
    for (const CRewording& rewording : kRewordings)
        out.Replace(wxString::FromUTF8(rewording.wizard), wxString::FromUTF8(rewording.commandLine));
    return out;
}
