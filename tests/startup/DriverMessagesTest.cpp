// The application object in this process: its message boxes are answered in
// code (a modal dialog hook, as wxTEST_DIALOG does), so their texts, captions
// and icons can be checked.
#include "StartupSupport.h"
#include "package/PackageDescriptor.h"
#include "platform/NamedSemaphore.h"
#include "startup/DriverApp.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/wizard.h>

namespace
{

// One message box as the hook saw it. Style holds wx style bits, so the tests check icons and
// centring by masking.
struct ShownMessage {
    wxString caption;
    wxString message;
    long style = 0;
};

class MessageRecorder : public wxModalDialogHook
{
  public:
    // The hook is registered only for this object's lifetime, so each Run records the dialogs of
    // that run alone.
    MessageRecorder() { Register(); }
    ~MessageRecorder() override { Unregister(); }
    std::vector<ShownMessage> shown;
    int wizards = 0;

  protected:
    // When a modal hook's Enter returns anything but wxID_NONE, wx skips showing the dialog and
    // uses that value as its result, so no window ever appears.
    int Enter(wxDialog* dialog) override
    {
        // The wizard of a normal run is left at once, as a user who closes it.
        if (dynamic_cast<wxWizard*>(dialog)) {
            ++wizards;
            return wxID_CANCEL;
        }
        wxMessageDialog* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box) {
            // Any other dialog fails the test, since it could not be checked here.
            ADD_FAILURE() << "a dialog that is no message box was shown";
            return wxID_CANCEL;
        }
        shown.push_back({box->GetCaption(), box->GetMessage(), box->GetMessageDialogStyle()});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

// Turns a wx assertion into a test failure that reports where it happened.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE() << "wx assertion " << cond.utf8_string() << " " << msg.utf8_string() << " at "
                  << file.utf8_string() << ":" << line;
}

class DriverMessages : public ::testing::Test
{
  protected:
    // The toolkit starts once for the whole suite, with a Driver_App as the application. Without a
    // display nothing starts, and SetUp then skips each test.
    static void SetUpTestSuite()
    {
        if (!NoDisplayReason().empty())
            return;
        wxSetAssertHandler(FailOnAssert);
        wxApp::SetInstance(new Driver_App);
        // Static, so the argument strings outlive this call.
        static char name[] = "startup_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        s_started = wxEntryStart(argc, argv);
    }
    static void TearDownTestSuite()
    {
        // Cleanup runs only when start-up succeeded.
        if (s_started)
            wxEntryCleanup();
        s_started = false;
    }
    void SetUp() override
    {
        std::string reason = NoDisplayReason();
        if (!reason.empty())
            GTEST_SKIP() << reason;
        ASSERT_TRUE(s_started) << "the toolkit could not start";
        ASSERT_TRUE(m_semaphore.IsOk());
    }

    Driver_App& App() { return *static_cast<Driver_App*>(wxApp::GetInstance()); }
    std::vector<ShownMessage> Run(const std::vector<wxString>& args)
    {
        MessageRecorder recorder;
        App().Run(args);
        return recorder.shown;
    }
    // Wait(0) does not block. It is true only when the driver has posted the semaphore, and it
    // takes that post, so a later call sees only a further one.
    bool Released() { return m_semaphore.Wait(0); }

    static bool s_started;
    StartupFolder m_folder;
    CNamedSemaphore m_semaphore{kStubSemaphoreName};
};

bool DriverMessages::s_started = false;

TEST_F(DriverMessages, ArgumentCount)
{
    // None of these counts is 4, the count every valid run here uses.
    for (size_t count : {1, 2, 3, 5, 7}) {
        SCOPED_TRACE(count);
        std::vector<wxString> args(count, "x");
        std::vector<ShownMessage> shown = Run(args);
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ("Setup", shown[0].caption);
        EXPECT_EQ("Please specify the correct startup parameters, and retry.", shown[0].message);
        EXPECT_TRUE(shown[0].style & wxICON_WARNING);
        EXPECT_FALSE(Released());
    }
}

TEST_F(DriverMessages, InstallationExecutableMessages)
{
    wxString program = m_folder.ProgramPath();
    wxString missing = m_folder.File("missing.bin");
    struct Case {
        const char* what;
        wxString path;
        wxString message;
    } cases[] = {
        {"empty", "", "Please specify the path of the installation executable on the command line."},
        {"missing", missing, "Installation file not found at:\n" + missing},
        {"folder", m_folder.Root(), "Installation file not found at:\n" + m_folder.Root()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case keeps the other three arguments of a valid run, so only the installer path is
        // at fault.
        std::vector<ShownMessage> shown = Run({program, c.path, "4", "1"});
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ("Quarvel Package Tessaly", shown[0].caption);
        EXPECT_EQ(c.message, shown[0].message);
        EXPECT_TRUE(shown[0].style & wxCENTRE);
        EXPECT_TRUE(shown[0].style & wxICON_NONE);
        // These boxes carry no icon at all, unlike the warnings shown under the Setup caption.
        EXPECT_FALSE(shown[0].style & (wxICON_WARNING | wxICON_ERROR | wxICON_INFORMATION));
        EXPECT_TRUE(Released());
    }
}

TEST_F(DriverMessages, CorruptPackage)
{
    wxString package = m_folder.WritePackage(PackageKind::DamagedTrailer);
    std::vector<ShownMessage> shown = Run({m_folder.ProgramPath(), package, "4", "1"});
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Setup", shown[0].caption);
    EXPECT_EQ("This installer appears to be corrupt.\n\n"
              "Please contact the provider of this product to obtain a new copy.\n",
              shown[0].message);
    EXPECT_TRUE(shown[0].style & wxICON_WARNING);
    EXPECT_TRUE(Released());
    // A corrupt package is refused before any log file is created.
    EXPECT_EQ(0u, m_folder.LogCount());
}

TEST_F(DriverMessages, NormalRunShowsNothing)
{
    wxString package = m_folder.WritePackage(PackageKind::Normal);
    std::vector<ShownMessage> shown = Run({m_folder.ProgramPath(), package, "4", "1"});
    // The recorder cancels the wizard, and no message box appears along the way.
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(Released());
    EXPECT_NE(std::string::npos, m_folder.LogText().find("Wizard exited.\n"));
}

} // namespace

namespace
{

// The package's "driver" catalog is found for the system language; when the
// system language has none, the package's default language is tried.
TEST_F(DriverMessages, DriverCatalogForTheSystemOrTheDefaultLanguage)
{
    std::string locales = TestLocalePath("de_AT");
    if (locales.empty() || TestLocalePath("fr_FR").empty())
        GTEST_SKIP() << "localedef could not compile de_AT and fr_FR (Debian package locales)";
    struct Case {
        const char* what;
        const char* language;
        const char* setup;
    } cases[] = {
        {"system language de_AT", "de_AT.UTF-8", "Einrichtung"},
        {"system language fr_FR without a catalog, default de", "fr_FR.UTF-8", "Einrichtung"},
        {"English needs no catalog", "C.UTF-8", "Setup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The environment is set for each case before its folder and package exist, and the driver
        // reads it during Run.
        ScopedEnv path("LOCPATH", locales);
        ScopedEnv language("LC_ALL", c.language);
        StartupFolder folder;
        wxString package = folder.WritePackage(PackageKind::GermanCatalog);
        std::vector<ShownMessage> shown = Run({folder.ProgramPath(), package, "4", "1"});
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(tessaly_test::FileExists(folder.ProgramFolder() + "locale/de/LC_MESSAGES/driver.mo"));
        // The translation is looked up in this process after Run. It gives the German catalog for
        // de_AT, the default de for fr_FR, and no catalog under C.UTF-8.
        EXPECT_EQ(c.setup, wxGetTranslation("Setup"));
        EXPECT_TRUE(Released());
    }
}

// A program path without a folder part: the files go to the current folder,
// the log to its parent.
TEST_F(DriverMessages, ProgramPathWithoutFolder)
{
    wxString package = m_folder.WritePackage(PackageKind::Normal);
    // getcwd fails for a path longer than this buffer, which ends the test here.
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof(previous)));
    // A bare program name resolves against the current folder, so the test first moves into the
    // program folder.
    ASSERT_EQ(0, chdir(m_folder.ProgramFolder().c_str()));
    std::vector<ShownMessage> shown = Run({"tessaly-driver", package, "4", "1"});
    // The folder is restored right after Run, before any expectation, so later tests start in the
    // original folder.
    ASSERT_EQ(0, chdir(previous));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(tessaly_test::FileExists(m_folder.ProgramFolder() + "quarvel_installer_packager_unpack_tmp"));
    EXPECT_NE(std::string::npos, m_folder.LogText().find("Wizard exited.\n"));
}

} // namespace
