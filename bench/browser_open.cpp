// Opens the remote folder browser on an FTP account and prints, per run, the
// milliseconds from creating the dialog to the home folder's first level in
// the tree and drawn. Usage: browser_open HOST PORT USER PASSWORD [RUNS]
// (needs a display; bench/browser_open.sh runs it).
#include "browserui/FTPBrowserDlg.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

// Notices, and the question whether to log in to the fault server without
// TLS, are answered unseen.
class AnswerNotices : public wxModalDialogHook
{
  public:
    AnswerNotices() { Register(); }
    ~AnswerNotices() override { Unregister(); }

  protected:
    int Enter(wxDialog* dialog) override
    {
        if (dialog->GetTitle() == "FTP Without Encryption")
            return wxID_YES;
        return dynamic_cast<wxMessageDialog*>(dialog) ? wxID_OK : wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

class BenchApp : public wxApp
{
  public:
    bool OnInit() override { return true; }
};
wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s HOST PORT USER PASSWORD [RUNS]\n", argv[0]);
        return 2;
    }
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 1;
    wxTheApp->CallOnInit();
    CCurlManager::GlobalInit();
    GetAccountRecord().protocol = PROTOCOL_FTP;
    const int runs = argc > 5 ? atoi(argv[5]) : 5;
    AnswerNotices notices;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        CFTPBrowserDlg dialog(nullptr, nullptr, argv[1], argv[3], argv[4], atoi(argv[2]), "bench", 10027,
                              "Browse for FTP folder");
        long shownMs = -1;
        size_t entries = 0;
        dialog.CallAfter([&] {
            wxTreeCtrl* tree = dialog.GetTree();
            const auto limit = start + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < limit) {
                wxTheApp->Yield(true);
                if (dialog.IsPopulated(tree->GetRootItem())) {
                    // The frame that shows the first level.
                    tree->Update();
                    shownMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count());
                    entries = tree->GetChildrenCount(tree->GetRootItem(), false);
                    break;
                }
                wxMilliSleep(1);
            }
            dialog.EndModal(wxID_CANCEL);
        });
        dialog.ShowModal();
        if (shownMs < 0)
            ++failures;
        printf("run %d: %ld ms, %zu folders\n", run, shownMs, entries);
        fflush(stdout);
    }
    wxEntryCleanup();
    return failures == 0 ? 0 : 1;
}
