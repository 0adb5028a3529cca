// Every window of the program carries its icon, as the X server sees it
// (the _NET_WM_ICON property a window manager and a task bar read): the
// wizard, a dialog of another part that sets none of its own, a message box
// of the toolkit, and the configuration tool.
#include "WizardTestSupport.h"

#include "configurator/Configurator.h"
#include "reporting/ContactDetailsDlg.h"
#include "resources/ProgramIcon.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <wx/msgdlg.h>
#include <wx/timer.h>

using wizard_test::WizardHarness;

namespace
{

std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    pclose(pipe);
    return output;
}

// The X window of a shown top-level window, through the toolkit's GDK.
unsigned long XWindowOf(wxWindow* window)
{
    using GetWindowFn = void* (*)(void*);
    using GetXidFn = unsigned long (*)(void*);
    auto getWindow = reinterpret_cast<GetWindowFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto getXid = reinterpret_cast<GetXidFn>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!getWindow || !getXid || !window->GetHandle())
        return 0;
    void* gdkWindow = getWindow(window->GetHandle());
    return gdkWindow ? getXid(gdkWindow) : 0;
}

// The icon sizes xprop reads from the window's _NET_WM_ICON, e.g.
// "16x16 32x32 48x48"; empty when it has none.
std::string IconSizes(unsigned long xWindow)
{
    const std::string listing = RunCommand("xprop -id " + std::to_string(xWindow) + " _NET_WM_ICON 2>&1");
    std::string sizes;
    for (size_t at = listing.find("Icon ("); at != std::string::npos; at = listing.find("Icon (", at + 1)) {
        const size_t end = listing.find(')', at);
        std::string size = listing.substr(at + 6, end - at - 6);
        size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
        sizes += (sizes.empty() ? "" : " ") + size;
    }
    return sizes;
}

void Settle(WizardHarness& h)
{
    for (int i = 0; i < 10; ++i) {
        h.Yield();
        wxMilliSleep(20);
    }
}

const char kAllSizes[] = "16x16 32x32 48x48";

} // namespace

TEST(ProgramIcon, TheWizardAndADialogOfAnotherPartCarryIt)
{
    WizardHarness h;
    h.Show(PAGE_INTRO);
    Settle(h);
    EXPECT_EQ(kAllSizes, IconSizes(XWindowOf(&h.Wizard())));

    // Made by the reporting part, which sets no icon of its own.
    auto* contact = new CContactDetailsDlg(&h.Wizard(), wxID_ANY, "Contact Details");
    contact->Show();
    Settle(h);
    EXPECT_EQ(kAllSizes, IconSizes(XWindowOf(contact)));
    contact->Destroy();
    h.Yield();
}

TEST(ProgramIcon, TheToolkitsMessageBoxCarriesIt)
{
    WizardHarness h;
    h.Show(PAGE_INTRO);
    Settle(h);

    // The box is the toolkit's own window while ShowModal runs: a watcher
    // finds it by its title, reads its icon and lets the box be closed.
    wxMessageDialog box(&h.Wizard(), "Checking the icon", "Icon check box", wxOK);
    std::string sizes;
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            const std::string found = RunCommand("xdotool search --name '^Icon check box$' 2>/dev/null");
            if (!found.empty()) {
                wxMilliSleep(200);
                sizes = IconSizes(std::stoul(found));
                break;
            }
            wxMilliSleep(100);
        }
        seen = true;
    });
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!seen)
            return;
        closer.Stop();
        // The native box runs its own loop; GTK's response ends it.
        using ResponseFn = void (*)(void*, int);
        auto respond = reinterpret_cast<ResponseFn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        if (respond && box.GetHandle())
            respond(box.GetHandle(), -5);
    });
    closer.Start(50);
    box.ShowModal();
    closer.Stop();
    watcher.join();
    EXPECT_EQ(kAllSizes, sizes);
}

TEST(ProgramIcon, TheConfigurationToolCarriesIt)
{
    WizardHarness h;
    // Not shown: its fetch would end in questions; the window it sets
    // its icons on is the one the X server gets.
    auto* tool = new CConfigurator(nullptr, &h.Installer(), &h.Wizard().GetDescriptor());
    EXPECT_EQ(3u, tool->GetIcons().GetIconCount());
    EXPECT_TRUE(tool->GetIcons().GetIcon(48).IsOk());
    delete tool;
}
