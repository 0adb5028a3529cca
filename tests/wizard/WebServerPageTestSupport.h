#pragma once
// What the tests of the web server, review and actions pages share: the
// hosting stack's web root, a folder of a test's own inside it that a local
// installation goes into (served at http://<host>/<name>/), the local folder
// test that places the work folder there, and the answers to the wizard's
// modal dialogs.
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "state/AccountRecord.h"
#include "support/HostingEnv.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace web_page_test
{

inline bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A folder of the test's own below the web root; removed at the end.
class LocalSite
{
  public:
    explicit LocalSite(const std::string& prefix)
    {
        m_hosting = tessaly_test::HostingEnv::Get().Variables();
        if (!Runs())
            return;
        m_name = prefix + "-" + std::to_string(getpid());
        Remove();
        mkdir(Folder().c_str(), 0755);
    }
    ~LocalSite() { Remove(); }

    bool Runs() const { return !Var("TESSALY_WEB_ROOT").empty() && Exists(Var("TESSALY_WEB_ROOT")); }
    std::string Var(const std::string& name) const
    {
        auto found = m_hosting.find(name);
        return found == m_hosting.end() ? std::string() : found->second;
    }
    // The local installation folder, with its final "/".
    std::string Folder() const { return Var("TESSALY_WEB_ROOT") + "/" + m_name + "/"; }
    // Where the web server serves it, as a user would type it.
    std::string Address() const { return Var("TESSALY_FTP_HOST") + "/" + m_name; }
    std::string Url() const { return "http://" + Address() + "/"; }
    const std::string& Name() const { return m_name; }

  private:
    void Remove()
    {
        if (!m_name.empty())
            system(("rm -rf '" + Folder() + "'").c_str());
    }

    std::map<std::string, std::string> m_hosting;
    std::string m_name;
};

// Answers every modal dialog the wizard shows and keeps what it said.
class DialogAnswers : public wxModalDialogHook
{
  public:
    DialogAnswers() { Register(); }
    ~DialogAnswers() override { Unregister(); }

    // Called with the dialog (its text in shown.back()); answers with a wxID_ value.
    std::function<int(wxDialog*)> answer = [](wxDialog*) { return wxID_OK; };
    std::vector<wxString> shown;

  protected:
    int Enter(wxDialog* dialog) override
    {
        wxString text = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            text = box->GetMessage();
        shown.push_back(text);
        return answer(dialog);
    }
    void Exit(wxDialog*) override {}
};

// A screenshot once the toolkit has drawn what changed last.
inline void SettleAndShoot(wizard_test::WizardHarness& h, const std::string& name)
{
    for (int i = 0; i < 5; ++i) {
        h.Yield();
        wxMilliSleep(20);
    }
    h.Screenshot(name);
}

// The local folder page's test, as Next on that page starts it: the folder
// is accepted and the work folder with the helper scripts placed in it.
inline bool PrepareLocalTarget(wizard_test::WizardHarness& h, const LocalSite& site)
{
    CInstaller& installer = h.Installer();
    installer.SetRemote(false);
    GetAccountRecord().protocol = PROTOCOL_LOCAL;
    h.Wizard().GetSession().ResetAccount();
    if (h.Wizard().GetSession().TestLocalFolder(site.Folder()))
        return true;
    const std::string work = site.Folder() + installer.GetWorkFolderPath(false).ToStdString() + "/" +
                             installer.GetHelperScriptName().ToStdString();
    return h.WaitFor([&] { return installer.Workers().GetWorkerCount() == 0 && Exists(work); }, 20000);
}

} // namespace web_page_test
