/*
 * Builds the last page and carries out Finish. On entry it fills in the message from the
 * installer's outcome, queues a warning for any permissions notice, and decides which of the
 * readme and configuration boxes to offer. On Finish it opens the readme if that box was chosen,
 * then records the installation through FinishInstallation and acts on the result. WriteReadmeFile
 * puts the readme into a newly made private folder, using exclusive opens that refuse links.
 */
#include "wizard/WizardPage_Done.h"

#include "core/Installer.h"
#include "engine/flows/FinishInstallation.h"
#include "engine/workers/WorkerEvents.h"
#include "platform/Encoding.h"
#include "wizard/MyWizard.h"
#include "wizard/PackageText.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{

enum {
    ID_CONTENT = 10059,
    ID_README = 10060,
    ID_CONFIGURE = 10074,
};

// Configuration is offered only when the descriptor lists configuration files.
bool HasConfigurableItems(const CPackageDescriptor& descriptor)
{
    return !descriptor.GetConfigFiles().empty();
}

// The part of the name after its last ".", in lower case; only letters and
// digits, so that a package cannot steer the name elsewhere.
std::string ReadmeExtension(const std::string& name)
{
    // Example: "Read.Me.TXT" gives "txt". "notes", "a.t-x" and "a." all give an empty extension.
    // Only the part after the last dot counts.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string extension;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!isalnum(c))
            return std::string();
        extension += static_cast<char>(tolower(c));
    }
    return extension;
}

// Loops until every byte is written. A short write continues from the offset, an interrupted one
// is retried, and a zero result or any other error fails.
bool WriteAll(int fd, const std::string& content)
{
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string WriteReadmeFile(const std::string& folder, const std::string& name, const std::string& content)
{
    // A folder of our own: nobody else can have placed a link or a file
    // under the names we are about to use.
    std::string pattern = folder;
    // A slash is added only when missing, so "/tmp" and "/tmp/" give the same pattern; an empty
    // folder becomes "/".
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += "tessaly-readme-XXXXXX";
    // mkdtemp replaces the trailing Xs in place, so it needs a writable copy that ends in NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return std::string();
    const std::string privateFolder(buffer.data());
    const std::string extension = ReadmeExtension(name);
    // Ten numbered names are tried. O_EXCL fails on a name that already exists and O_NOFOLLOW on a
    // link, and either failure moves on to the next name.
    for (int i = 0; i < 10; ++i) {
        std::string path = privateFolder + "/Installer-Readme-" + std::to_string(i);
        if (!extension.empty())
            path += "." + extension;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        const bool written = WriteAll(fd, content);
        // A failed close counts as a failure too. A file that was not fully written or closed is
        // unlinked before the next name is tried.
        const bool closed = close(fd) == 0;
        if (written && closed)
            return path;
        unlink(path.c_str());
    }
    return std::string();
}

// A white content panel sits beside an optional side bitmap. Configure starts checked and Readme
// unchecked; which boxes are shown is decided on entry.
WizardPage_Done::WizardPage_Done(MyWizard* wizard) : CWizardPage(wizard, PAGE_DONE)
{
    const wxColour white(255, 255, 255);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxBitmap side = wizard->LoadSideBitmap("res/wiz.png");
    if (side.IsOk())
        row->Add(new wxStaticBitmap(this, wxID_STATIC, side), 0, 0, 0);

    m_content = new wxPanel(this, ID_CONTENT);
    m_content->SetBackgroundColour(white);
    row->Add(m_content, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* title = new wxStaticText(m_content, wxID_STATIC, _("Install wizard Completed"));
    title->SetBackgroundColour(white);
    title->SetFont(wxFontInfo(14).Family(wxFONTFAMILY_SWISS));
    column->Add(title, 0, wxLEFT | wxTOP | wxBOTTOM, 10);
    m_message = new wxStaticText(m_content, wxID_STATIC,
                                 _("This wizard has successfully completed all installation tasks.\n\nClick "
                                   "Finish to exit the wizard."));
    m_message->SetBackgroundColour(white);
    column->Add(m_message, 0, wxALL, 10);

    m_readmeBox = new wxCheckBox(m_content, ID_README, _("View Readme"));
    m_readmeBox->SetValue(false);
    column->AddSpacer(10);
    column->Add(m_readmeBox, 0, wxLEFT, 80);
    m_configureBox = new wxCheckBox(m_content, ID_CONFIGURE, _("Run Configuration Tool"));
    m_configureBox->SetValue(true);
    column->AddSpacer(8);
    column->Add(m_configureBox, 0, wxLEFT, 80);
    m_content->SetSizer(column);
    SetSizer(row);

    // The page-changing event does the work of Finish, and the error event delivers queued notices
    // to a message box.
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &WizardPage_Done::OnDonePageShown, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &WizardPage_Done::OnFinish, this);
    Bind(EVT_INSTALLER_ERROR, &WizardPage_Done::OnNotice, this, ID_EVENT_ERROR);
}

wxString WizardPage_Done::SetupCaption() const
{
    return PackageText(m_wizard->GetDescriptor().GetProductName()) + " " + _("Setup");
}

void WizardPage_Done::OnDonePageShown(wxWizardEvent& event)
{
    CInstaller& installer = m_wizard->GetInstaller();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    const bool errorSeen = m_wizard->IsErrorSeen();
    // Cancel and Back go off and Next (Finish) comes on, whatever the outcome was.
    m_wizard->EnableCancel(false);
    m_message->SetLabel(BuildDoneMessage(installer, errorSeen));
    // Long texts (and translations) wrap rather than widen the wizard.
    m_message->Wrap(520);
    // In configure mode no readme is offered, and the configure box keeps its value but can no
    // longer be changed.
    if (installer.GetStartMode() == START_CONFIGURE) {
        m_readmeBox->Hide();
        m_configureBox->Disable();
    } else {
        const wxString notice = BuildPermissionsNotice(installer);
        // Queued rather than shown here, so the warning opens only after this handler has
        // returned.
        if (!notice.empty())
            wxQueueEvent(this, new CEventError(0, -1, notice, false, false));
        // After an error, neither box is offered. Configure is also unchecked, because OnFinish
        // reads its value even when it is hidden.
        if (errorSeen) {
            m_readmeBox->Hide();
            m_configureBox->SetValue(false);
            m_configureBox->Hide();
        } else {
            // Otherwise each box is shown only when the package has something for it.
            m_configureBox->Show(HasConfigurableItems(descriptor));
            m_readmeBox->Show(!descriptor.GetReadme().name.empty());
        }
    }
    m_content->Layout();
    Layout();
    m_wizard->EnableNext(true);
    m_wizard->EnableBack(false);
    event.Skip();
}

void WizardPage_Done::OnNotice(CEventError& event)
{
    // Shows a queued notice under the product's setup caption.
    wxMessageBox(event.message, SetupCaption(), wxOK | wxICON_WARNING, m_wizard);
}

void WizardPage_Done::OnFinish(wxWizardEvent& event)
{
    event.Skip();
    // Going back does nothing here; only going forward, that is Finish, acts.
    if (!event.GetDirection())
        return;
    CInstaller& installer = m_wizard->GetInstaller();
    const bool errorSeen = m_wizard->IsErrorSeen();

    // A hidden box counts as unchecked, so the readme opens only where it was offered.
    if (m_readmeBox->IsShown() && m_readmeBox->GetValue())
        ShowReadme();

    // The installation is recorded after the readme, using the configure box value, which
    // OnDonePageShown may have cleared.
    const CFinishResult result = FinishInstallation(installer, errorSeen, m_configureBox->GetValue());
    if (result.runConfigurationTool) {
        // The wizard may have no flag to set; in that case only the log line records the choice.
        if (bool* flag = m_wizard->GetRunConfigurationToolFlag())
            *flag = true;
        installer.Log("The configuration tool runs after the wizard.\n");
    }
    if (!result.saved)
        installer.Log("The installation could not be recorded for a later run.\n");
    if (!result.postInstallPageUrl.empty())
        m_wizard->Open(result.postInstallPageUrl, SHELL_OPEN);
}

void WizardPage_Done::ShowReadme()
{
    // An empty readme shows nothing at all, not even the error box.
    const CNamedDocument readme = m_wizard->GetInstaller().GetReadme();
    if (readme.content.empty())
        return;
    const std::string folder = ToAnsi(wxFileName::GetTempDir());
    const std::string path = WriteReadmeFile(folder, readme.name, readme.content);
    if (!path.empty() && m_wizard->Open(FromAnsi(path), SHELL_DEFAULT))
        return;
    // The message names the file when one was written and could not be opened, or the temporary
    // folder when no file could be made.
    const wxString shown = path.empty() ? FromAnsi(folder) : FromAnsi(path);
    wxMessageBox(
        wxString::Format(_("There is a problem opening the Readme file associated with this installer.\n\n"
                           "The file is located at %s.\nPlease open this file for further instructions"),
                         shown),
        _("Error Opening Readme File"), wxOK | wxICON_ERROR, m_wizard);
}
