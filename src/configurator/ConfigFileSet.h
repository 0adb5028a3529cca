#pragma once
// The configuration tool's local copies of the package's configuration
// files, and what each one's state is: the working text (what the user
// edited, or the installation's content after a fetch or a save) against
// the installation's content, and that content's digest against the
// packaged one. No window: the tool's dialog and tessaly-install share it.
#include "engine/configuration/ConfigFileRecord.h"

#include <string>
#include <vector>
#include <wx/string.h>

class CPackageDescriptor;

enum class EConfigFileState { DOWNLOADING, SAVING, UNSAVED, CONFIGURED, UNCONFIGURED };

// The state's words as the list shows them (translated).
wxString ConfigFileStateText(EConfigFileState state);
// Lower-case hexadecimal MD5 of bytes.
std::string Md5Hex(const std::string& bytes);
// The part of path after its last "." (the whole path when it has none).
wxString ConfigFileExtension(const std::string& path);
// The last component of path ("/" and "\" both separate).
wxString ConfigFileItemName(const std::string& path);

class CConfigFileSet
{
  public:
    explicit CConfigFileSet(const CPackageDescriptor& descriptor);

    size_t Count() const { return m_records.size(); }
    // Working texts become the installation's content as the descriptor
    // holds it now (after a fetch or a save), one per configuration file.
    void Reload();
    // Only the number of entries follows the descriptor; texts stay.
    void Resize();

    const wxString& GetText(size_t index) const { return m_records[index].text; }
    void SetText(size_t index, const wxString& text) { m_records[index].text = text; }
    const wxString& GetExtension(size_t index) const { return m_records[index].extension; }
    wxString GetItemName(size_t index) const;
    // The installation's content as text, as the tool compares it.
    wxString ServerText(size_t index) const;

    // The working text differs from the installation's content.
    bool IsUnsaved(size_t index) const;
    // The installation's content differs from the packaged content.
    bool IsConfigured(size_t index) const;
    EConfigFileState State(size_t index) const;
    bool HasUnsavedItems() const;
    // Every file configured (true without files).
    bool AllConfigured() const;

    // What the save task receives.
    const std::vector<CConfigFileRecord>& Records() const { return m_records; }

    // The entry whose descriptor path is name, or (when only one entry
    // has it) whose item name is name; -1 when none.
    int Find(const wxString& name) const;

  private:
    const CPackageDescriptor& m_descriptor;
    std::vector<CConfigFileRecord> m_records;
};
