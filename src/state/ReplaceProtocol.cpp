/*
 * Turns whether a file's staging and kept names exist, plus the journal's absent flag, into a
 * protocol state. It maps each state to its undo and continue actions, and builds the per-file
 * names and the private folder's guard.
 */
#include "state/ReplaceProtocol.h"

const char kPrivateFolderName[] = "kept";
const char kPrivateFolderGuardName[] = ".htaccess";
// Apache 2.4 and 2.2; where such directives are not allowed the server
// answers 500, which refuses as well.
const char kPrivateFolderGuard[] = "<IfModule mod_authz_core.c>\n"
                                   "Require all denied\n"
                                   "</IfModule>\n"
                                   "<IfModule !mod_authz_core.c>\n"
                                   "Order allow,deny\n"
                                   "Deny from all\n"
                                   "</IfModule>\n";

// K decides first: once the owner's file is kept, placeWasEmpty is ignored. Example: S present, K
// missing and not absent gives STAGED.
EReplaceState ReplaceStateOf(bool stagingExists, bool keptExists, bool placeWasEmpty)
{
    if (keptExists)
        return stagingExists ? EReplaceState::KEPT : EReplaceState::PLACED_KEPT;
    if (placeWasEmpty)
        return stagingExists ? EReplaceState::STAGED_EMPTY : EReplaceState::PLACED_EMPTY;
    return stagingExists ? EReplaceState::STAGED : EReplaceState::UNTOUCHED;
}

EReplaceAction UndoActionFor(EReplaceState state)
{
    switch (state) {
    case EReplaceState::UNTOUCHED:
        return EReplaceAction::NOTHING;
    case EReplaceState::STAGED:
    case EReplaceState::STAGED_EMPTY:
        return EReplaceAction::REMOVE_STAGING;
    case EReplaceState::KEPT:
        return EReplaceAction::RESTORE_KEPT;
    case EReplaceState::PLACED_KEPT:
        return EReplaceAction::SWAP_BACK;
    case EReplaceState::PLACED_EMPTY:
        return EReplaceAction::REMOVE_PLACED;
    }
    // Reached only for a value outside the enum.
    return EReplaceAction::NOTHING;
}

EReplaceAction ContinueActionFor(EReplaceState state)
{
    switch (state) {
    case EReplaceState::UNTOUCHED:
    case EReplaceState::STAGED:
        return EReplaceAction::SEND_AGAIN;
    case EReplaceState::KEPT:
    case EReplaceState::STAGED_EMPTY:
        return EReplaceAction::PLACE_STAGING;
    case EReplaceState::PLACED_KEPT:
    case EReplaceState::PLACED_EMPTY:
        return EReplaceAction::DONE;
    }
    return EReplaceAction::SEND_AGAIN;
}

// For tag "ab" and number 3 this gives "ab-3.new". KeptName gives "ab-3.old", and SetAsideName of
// that path appends ".out".
wxString StagingName(const std::string& tag, size_t number)
{
    return wxString::Format("%s-%zu.new", wxString::FromUTF8(tag.c_str()), number);
}

wxString KeptName(const std::string& tag, size_t number)
{
    return wxString::Format("%s-%zu.old", wxString::FromUTF8(tag.c_str()), number);
}

wxString SetAsideName(const wxString& keptPath)
{
    return keptPath + ".out";
}

// One trailing slash is dropped first, so "a/b/" and "a/b" both give "b". A path without a slash
// comes back whole.
wxString LastComponent(const wxString& path)
{
    wxString trimmed = path;
    if (trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    const size_t slash = trimmed.rfind('/');
    return slash == wxString::npos ? trimmed : trimmed.substr(slash + 1);
}
