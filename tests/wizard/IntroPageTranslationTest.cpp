// The demo's catalogs carry the pages' texts: built with the German
// catalog, the pages speak German.
#include "PageTestSupport.h"
#include "WizardTestSupport.h"

#include "core/Installer.h"
#include "wizard/WizardPage_Done.h"
#include "wizard/WizardPage_Intro.h"
#include "wizard/WizardPage_License.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include <utility>

using namespace wizard_test;

namespace
{

// The catalog compiled as the package would carry it, in force while the
// object lives.
class GermanCatalog
{
  public:
    // Compiles the demo's de.po with msgfmt into <temp>/de/LC_MESSAGES/driver.mo, the layout in
    // which wxFileTranslationsLoader finds catalog "driver" for language "de" under a lookup
    // prefix. It then installs a German wxTranslations for the whole process.
    GermanCatalog()
    {
        const std::string folder = m_folder.Path() + "/de/LC_MESSAGES";
        const std::string command = "mkdir -p '" + folder + "' && msgfmt -o '" + folder + "/driver.mo' '" +
                                    TESSALY_SOURCE_DIR + "/examples/catalogs/de.po'";
        // system returns 0 only when both mkdir and msgfmt succeed; Ok() reports false if either
        // failed.
        m_ok = system(command.c_str()) == 0;
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(m_folder.Path());
        auto* translations = new wxTranslations;
        translations->SetLanguage("de");
        // AddCatalog runs before the &&, so it is tried even when the shell command failed; m_ok
        // stays true only if both steps worked.
        m_ok = translations->AddCatalog("driver") && m_ok;
        // wxTranslations::Set takes ownership of the object. The destructor's Set(nullptr) deletes
        // it, so texts return to their untranslated form once the object goes away.
        wxTranslations::Set(translations);
    }
    ~GermanCatalog() { wxTranslations::Set(nullptr); }
    bool Ok() const { return m_ok; }

  private:
    // The compiled catalog lives in this folder, which exists as long as the GermanCatalog does.
    tessaly_test::TempFolder m_folder;
    bool m_ok = false;
};

} // namespace

TEST(IntroPageTranslation, TheIntroAndLicencePagesSpeakGerman)
{
    GermanCatalog german;
    // ASSERT stops the test when the catalog could not be built or loaded, for example without
    // msgfmt, rather than reporting English labels as failures.
    ASSERT_TRUE(german.Ok());
    WizardHarness h;
    // A default-constructed record is saved so the intro page shows its radios and description,
    // whose labels are checked below.
    SaveInstallation(h.Installer(), SavedInstallation());
    h.Show(PAGE_INTRO);
    h.Screenshot("intro-de");
    auto* intro = static_cast<WizardPage_Intro*>(h.Wizard().GetPage(PAGE_INTRO));
    EXPECT_EQ(intro->GetFreshButton()->GetLabel(), "Neuinstallation");
    EXPECT_TRUE(intro->GetDescription()->GetLabel().StartsWith("Eine frühere Installation"));

    h.Next();
    h.Screenshot("licence-de");
    auto* licence = static_cast<WizardPage_License*>(h.Wizard().GetPage(PAGE_LICENSE));
    EXPECT_EQ(licence->GetPanel()->GetAcceptButton()->GetLabel(), "Ich akzeptiere die Vereinbarung");
}

TEST(IntroPageTranslation, TheDonePageSpeaksGerman)
{
    GermanCatalog german;
    ASSERT_TRUE(german.Ok());
    WizardHarness h;
    // Switched to local so the Done page is built for a local install, the case whose German
    // message is checked.
    h.Installer().SetRemote(false);
    h.Show(PAGE_DONE);
    h.Screenshot("done-de");
    auto* done = static_cast<WizardPage_Done*>(h.Wizard().GetPage(PAGE_DONE));
    EXPECT_EQ(done->GetConfigureBox()->GetLabel(), "Konfigurationsprogramm starten");
    EXPECT_TRUE(done->GetMessage()->GetLabel().StartsWith("Der Assistent hat alle"))
        << done->GetMessage()->GetLabel();
}

// The toolkit names the wizard's buttons itself; the package's catalog
// names them in its language, from the first page to Finish.
TEST(IntroPageTranslation, TheWizardsButtonsSpeakThePackagesLanguage)
{
    GermanCatalog german;
    ASSERT_TRUE(german.Ok());
    WizardHarness h;
    h.Installer().SetRemote(false);
    h.Show(PAGE_INTRO);
    h.Screenshot("buttons-de");
    const std::pair<int, const char*> buttons[] = {{wxID_BACKWARD, "< &Zurück"},
                                                   {wxID_FORWARD, "&Weiter >"},
                                                   {wxID_CANCEL, "&Abbrechen"},
                                                   {wxID_HELP, "&Hilfe"}};
    // Labels are compared after FromUTF8 because the literals hold non-ASCII text such as
    // "Zurück".
    for (const auto& [id, label] : buttons)
        EXPECT_EQ(wxString::FromUTF8(label), h.Wizard().FindWindow(id)->GetLabel()) << id;

    // Moving forward to the last page turns Next into Finish, also named from the catalog.
    h.Wizard().ShowPage(h.Wizard().GetPage(PAGE_DONE), true);
    h.Yield();
    EXPECT_EQ("&Fertigstellen", h.Wizard().FindWindow(wxID_FORWARD)->GetLabel());
    // Returning to an earlier page must give Next its German label back.
    h.Wizard().ShowPage(h.Wizard().GetPage(PAGE_ACTIONS), false);
    h.Yield();
    EXPECT_EQ("&Weiter >", h.Wizard().FindWindow(wxID_FORWARD)->GetLabel());
}
