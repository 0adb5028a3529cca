#include "BrowserTestSupport.h"

#include "../wizard/ReportingTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace browser_test
{

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

wxDialog* TopModalDialog()
{
    wxDialog* top = nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal() && dialog->IsShown())
            top = dialog;
    }
    return top;
}

} // namespace

CFTPBrowserThreadManager::LogFunction LogLines::Sink()
{
    return [this](const wxString& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(text.ToStdString());
    };
}

bool LogLines::Contains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::string& line : m_lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

int RunModal(CFTPBrowserDlg& dialog, const std::function<void(CFTPBrowserDlg&)>& script)
{
    dialog.CallAfter([&dialog, script] {
        script(dialog);
        if (dialog.IsModal())
            dialog.EndModal(wxID_ABORT);
    });
    return dialog.ShowModal();
}

bool WaitUntilBrowsing(CFTPBrowserDlg& dialog, int timeoutMs)
{
    return reporting_test::Pump(timeoutMs, [&dialog] {
        return dialog.IsConnected() && dialog.IsPopulated(dialog.GetTree()->GetRootItem());
    });
}

wxTreeItemId FindChild(wxTreeCtrl* tree, const wxTreeItemId& parent, const wxString& label)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        if (tree->GetItemText(child) == label)
            return child;
    }
    return wxTreeItemId();
}

void ClickItem(wxTreeCtrl* tree, const wxTreeItemId& item, bool doubleClick)
{
    tree->EnsureVisible(item);
    reporting_test::Pump(100);
    wxRect rect;
    ASSERT_TRUE(tree->GetBoundingRect(item, rect, true));
    const wxPoint point = tree->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    wxUIActionSimulator mouse;
    mouse.MouseMove(point);
    reporting_test::Pump(50);
    if (doubleClick)
        mouse.MouseDblClick();
    else
        mouse.MouseClick();
    reporting_test::Pump(200);
}

WhenOnTop::WhenOnTop(const std::function<bool(wxDialog*)>& matches, const std::function<void(wxDialog*)>& action)
    : m_matches(matches), m_action(action), m_timer(this)
{
    Bind(wxEVT_TIMER, &WhenOnTop::OnTimer, this);
    m_timer.Start(50);
}

WhenOnTop::~WhenOnTop()
{
    m_timer.Stop();
}

void WhenOnTop::OnTimer(wxTimerEvent&)
{
    if (m_done)
        return;
    wxDialog* top = TopModalDialog();
    if (!top || !m_matches(top)) {
        m_ticks = 0;
        return;
    }
    // Mapped and drawn before it is worked.
    if (++m_ticks < 4)
        return;
    m_done = true;
    m_timer.Stop();
    m_action(top);
}

FaultServer::FaultServer(const std::vector<std::string>& args)
{
    const std::map<std::string, std::string> hosting = reporting_test::HostingVariables();
    const auto script = hosting.find("TESSALY_FAULT_FTPD");
    const std::string path = script != hosting.end() ? script->second
                                                     : std::string(TESSALY_SOURCE_DIR) + "/tests/hosting/fault_ftpd.py";
    char pattern[] = "/tmp/browser-fault.XXXXXX";
    m_folder = mkdtemp(pattern);
    mkdir(Root().c_str(), 0755);
    std::vector<std::string> command = {"/usr/bin/python3", path, "--root", Root(), "--port", "0",
                                        "--port-file", m_folder + "/port", "--log", m_folder + "/ftpd.log",
                                        "--control", m_folder + "/control.json"};
    command.insert(command.end(), args.begin(), args.end());
    m_pid = fork();
    if (m_pid == 0) {
        const std::string out = m_folder + "/out.txt";
        freopen(out.c_str(), "w", stdout);
        freopen(out.c_str(), "a", stderr);
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < 200 && m_port == 0; ++i) {
        usleep(50 * 1000);
        m_port = atoi(ReadAll(m_folder + "/port").c_str());
    }
}

FaultServer::~FaultServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    system(("rm -rf '" + m_folder + "'").c_str());
}

std::string FaultServer::Log() const
{
    return ReadAll(m_folder + "/ftpd.log");
}

void FaultServer::Control(const std::string& json)
{
    const std::string file = m_folder + "/control.json";
    {
        std::ofstream out(file + ".tmp");
        out << json;
    }
    rename((file + ".tmp").c_str(), file.c_str());
}

} // namespace browser_test
