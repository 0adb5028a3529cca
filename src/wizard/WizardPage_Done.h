#pragma once
// The last page: how the installation ended, the permissions the server did
// not set, the readme and the configuration tool on offer. Finish records the
// installation and opens what is due.
#include "wizard/WizardPage.h"

#include <string>

class CEventError;
class wxCheckBox;
class wxPanel;
class wxStaticText;

class WizardPage_Done : public CWizardPage
{
  public:
    explicit WizardPage_Done(MyWizard* wizard);

    wxStaticText* GetMessage() const { return m_message; }
    wxCheckBox* GetReadmeBox() const { return m_readmeBox; }
    wxCheckBox* GetConfigureBox() const { return m_configureBox; }

  private:
    void OnDonePageShown(wxWizardEvent& event);
    void OnFinish(wxWizardEvent& event);
    void OnNotice(CEventError& event);
    void ShowReadme();
    wxString SetupCaption() const;

    wxPanel* m_content = nullptr;
    wxStaticText* m_message = nullptr;
    wxCheckBox* m_readmeBox = nullptr;
    wxCheckBox* m_configureBox = nullptr;
};

// Writes a document into a new private folder below folder, as
// "Installer-Readme-<i>.<extension>", i from 0 to 9, never through a link and
// never over an existing file. The extension is taken from name. Empty on
// failure.
std::string WriteReadmeFile(const std::string& folder, const std::string& name, const std::string& content);
