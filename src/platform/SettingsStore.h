#pragma once
// The program's settings store, in place of the Windows registry's current
// user key with the machine key as fallback.
//
// Two wxFileConfig files with the same relative path:
//   per-user:    $XDG_CONFIG_HOME (default ~/.config) / <relative path>
//   system-wide: the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) that
//                holds the file / <relative path>
// The relative path is the vendor, then the application's components, the
// last one naming the file with ".conf" appended, e.g.
//   Quarvel/Package Tessaly/1234/My Shop.conf
// Every write goes to the per-user file. The system file is only read: its
// groups are listed and its values read where the user file lacks them.
// Deleting a group deletes it from the user file only.
//
// Package texts (product names) become path components, so each component is
// escaped: "/", "\", "%", control characters, a leading "." and characters
// outside printable ASCII become "%XX" (UTF-8 bytes) and an empty component
// becomes "%". Nothing can name a folder above the settings folder, and
// different names never share a file.
#include <vector>
#include <wx/fileconf.h>
#include <wx/string.h>

class CSettingsStore : public wxFileConfig
{
  public:
    // application: the path components below the vendor folder; the last one
    // names the file. Files that do not exist yet read as empty.
    CSettingsStore(const wxString& vendor, const std::vector<wxString>& application);
    // Writes what changed since the last Flush.
    ~CSettingsStore() override;

    // Writes pending changes to the per-user file, creating its folders
    // (owner only). False when the folder or the file cannot be written.
    bool Flush(bool currentOnly = false) override;

    // Whether the group (an absolute path such as "/name") is in the per-user
    // file as last written, as opposed to only in the system-wide one.
    bool IsUserGroup(const wxString& group) const;

    const wxString& GetUserFilePath() const { return m_userFile; }
    const wxString& GetSystemFilePath() const { return m_systemFile; }

    // One escaped path component (see above).
    static wxString EscapePathComponent(const wxString& text);
    // "<vendor>/<component>/.../<last>.conf", every part escaped.
    static wxString RelativeFilePath(const wxString& vendor, const std::vector<wxString>& application);
    // $XDG_CONFIG_HOME when it is an absolute path, otherwise $HOME/.config.
    static wxString UserConfigFolder();
    // The absolute folders of $XDG_CONFIG_DIRS in order, or /etc/xdg.
    static std::vector<wxString> SystemConfigFolders();

  private:
    CSettingsStore(const wxString& relativePath, const wxString& userFile, const wxString& systemFile);

    wxString m_userFile;
    wxString m_systemFile;
};
