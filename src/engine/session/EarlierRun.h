#pragma once
// The install journal of the current installation, and what an earlier,
// unfinished installation at the same target left in its journal: where the
// journal lies, what it says about the package, and its record loaded back
// into the transaction record.
#include "state/InstallJournal.h"

#include <string>
#include <wx/string.h>

class CInstaller;

// The transaction type of the installation (remote or local).
int JournalType(const CInstaller& installer);
// The journal file of the installation's current target; empty (with why)
// when there is no safe place for journals.
std::string JournalPathFor(const CInstaller& installer, std::string& why);
// What tells this package apart: the payload's size, the file and byte
// counts and the digest of the descriptor section (a few KB; the payload
// is not read).
std::string PackageIdentity(const CInstaller& installer);
CJournalHeader JournalHeaderFor(const CInstaller& installer);
// The folder every path of the installation's record lies in.
std::string JournalRoot(const CInstaller& installer);
// Whether the journal was written by an installation of this package.
bool IsSamePackage(const CInstaller& installer, const CJournalHeader& header);

// Puts the earlier run's record into the installer's transaction record, on
// the current target. forContinue: the files of the last batch count as not
// sent, so that the upload sends them again.
void LoadEarlierRun(CInstaller& installer, const CJournalContents& earlier, bool forContinue);
// The question about an earlier run, in words.
wxString EarlierRunQuestion(const CInstaller& installer, const CJournalContents& earlier);
