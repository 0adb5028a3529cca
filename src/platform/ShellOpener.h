#pragma once
// Opening documents and addresses with the desktop's default application.
// Everything that hands a file or URL to the desktop goes through the current
// opener, so that tests can record instead of launching programs.
#include <wx/string.h>

enum EShellVerb {
    SHELL_DEFAULT = 0, // the readme: the desktop's default action
    SHELL_OPEN = 1,    // help pages, notes, log copies, launch pages, folders
};

class CShellOpener
{
  public:
    virtual ~CShellOpener() = default;
    virtual bool Open(const wxString& target, EShellVerb verb) = 0;
};

// The opener in use; by default one that runs xdg-open without waiting.
CShellOpener& GetShellOpener();
// Replaces the opener (not owned); nullptr restores the default.
void SetShellOpener(CShellOpener* opener);

inline bool ShellOpen(const wxString& target, EShellVerb verb = SHELL_OPEN)
{
    return GetShellOpener().Open(target, verb);
}
