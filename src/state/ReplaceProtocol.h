#pragma once
// How an installation puts a file where a file may already be, so that a
// file of the site's owner is never lost, whatever fails and whenever the
// program is killed. The same steps for FTP, SFTP and a local folder.
//
// Two names of the work folder's private folder ("kept", mode 0700) belong
// to each such file: S, where its new bytes are written, and K, where the
// file in its place goes. Both are drawn fresh for each file and only this
// installation ever creates them, so whether each exists tells how far the
// steps got (no dot at their start: some FTP servers leave dot files out of
// listings). The folder also holds an ".htaccess" that denies every request,
// for web servers that run as the account and so may read it.
//
//   step                              the journal holds, before the step
//   1  S and K chosen                 add I 1 SIZE PATH S K
//   2  the new bytes written to S     -
//   3  PATH renamed to K              -        (the owner's file is kept)
//      or PATH proven empty           absent I (nothing was there)
//   4  S renamed to PATH              -        (the new file in place)
//   5  finished                       done I
//
// A file whose place is proven empty beforehand (its folder was made by
// this run, or the folder's listing lacks it) is written straight to PATH
// after "add I 1 SIZE PATH": that PATH is the installation's own.
//
// Recovery reads the record and the private folder (one listing, or lstat
// locally) and has one rule per state:
//
//   S    K    absent  where things stand                  undo                   continue
//   -    -    no      nothing moved: PATH is the owner's  nothing                from step 2
//   yes  -    no      S written, maybe in part; PATH      remove S               from step 2
//                     is the owner's
//   yes  yes  -       the owner's file kept, PATH empty   K -> PATH, remove S    S -> PATH
//   -    yes  -       the new file in place               PATH aside, K -> PATH  done
//   yes  -    yes     S whole, PATH was empty             remove S               S -> PATH
//   -    -    yes     the new file in place               remove PATH            done
//
// Only the last row deletes PATH, the one case in which the installation
// proved that PATH is its own; the owner's file is only ever renamed. The
// private folder with the kept files stays until the installation is
// finished (the journal says "commit" first, then the folder goes, then the
// journal) or its undo put every kept file back. A failure in step 3 or 4
// turns the steps back where it can (K -> PATH, S removed) and otherwise
// leaves the state as the table reads it, for the undo or the next try.
#include "state/TransactionManager.h"

#include <wx/string.h>

enum class EReplaceState {
    UNTOUCHED,    // nothing moved; PATH holds the owner's file, if any
    STAGED,       // S written (maybe in part); PATH holds the owner's file
    KEPT,         // the owner's file is in K, S waits; PATH is empty
    PLACED_KEPT,  // the new file in PATH, the owner's in K
    STAGED_EMPTY, // PATH was proven empty; S is whole and waits
    PLACED_EMPTY, // the new file in PATH, which was empty before
};

// The state of a file that goes through the steps above.
EReplaceState ReplaceStateOf(bool stagingExists, bool keptExists, bool placeWasEmpty);

// What recovery does in each state.
enum class EReplaceAction {
    NOTHING,
    REMOVE_STAGING,
    RESTORE_KEPT,  // K -> PATH, then remove S
    SWAP_BACK,     // PATH aside, K -> PATH
    REMOVE_PLACED, // remove PATH
    SEND_AGAIN,    // from step 2
    PLACE_STAGING, // S -> PATH
    DONE,          // the new file is in place
};
EReplaceAction UndoActionFor(EReplaceState state);
EReplaceAction ContinueActionFor(EReplaceState state);

// The private folder's name inside the work folder.
extern const char kPrivateFolderName[];
// A fresh pair of names for one file: tag is random per run, number counts
// the files of the run. The undo moves a new file aside to SetAsideName
// (of its kept name) before the kept one takes its place again.
wxString StagingName(const std::string& tag, size_t number);
wxString KeptName(const std::string& tag, size_t number);
wxString SetAsideName(const wxString& keptPath);
// The private folder's ".htaccess", and its content.
extern const char kPrivateFolderGuardName[];
extern const char kPrivateFolderGuard[];
// The last component of a path.
wxString LastComponent(const wxString& path);
