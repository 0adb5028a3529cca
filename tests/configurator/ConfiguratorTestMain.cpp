// wx is started once for the whole program; without a display every test
// is skipped.
#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

class TestApp : public wxApp
{
  public:
    bool OnInit() override { return true; }
};
wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* display = getenv("DISPLAY");
    // Without a DISPLAY, or with an empty one, the filter "-*" excludes every test, so the run
    // reports none. Listing tests never starts wx.
    if (!display || !*display || testing::GTEST_FLAG(list_tests)) {
        if (!testing::GTEST_FLAG(list_tests))
            testing::GTEST_FLAG(filter) = "-*";
        return RUN_ALL_TESTS();
    }
    int wxArgc = 1;
    // InitGoogleTest has already consumed gtest's flags. wx gets only the program name.
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 1;
    // Runs TestApp::OnInit, which does nothing and succeeds.
    wxTheApp->CallOnInit();
    wxLog::SetLogLevel(wxLOG_Info);
    // The wizard's pictures.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    const int status = RUN_ALL_TESTS();
    // wx is shut down only after every test has run.
    wxEntryCleanup();
    return status;
}
