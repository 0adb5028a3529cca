/*
 * Works out the done page's texts and what pressing Finish does, from the installer's state and
 * its package descriptor. BuildPermissionsNotice lists chmod lines only when a remote install's
 * server cannot set permissions and the package asks for a warning. BuildDoneMessage chooses one
 * message, checking in turn the configure start mode, the error flag, a post-install page that is
 * due, and config files. FinishInstallation decides whether the configuration tool runs, marks the
 * post-install script step, builds the page's address, and saves the configuration last, so the
 * saved record carries the step it just set.
 */
#include "engine/flows/FinishInstallation.h"

#include "core/Installer.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "state/InstallConfig.h"

#include <wx/intl.h>

namespace
{

// Both the done message and the configuration tool decision depend on the package listing at least
// one config file.
bool HasConfigurableItems(const CPackageDescriptor& descriptor)
{
    return !descriptor.GetConfigFiles().empty();
}

// The post-install page waits for the user in the browser, unless it runs
// after the configuration.
bool PostInstallPageIsDue(const CPackageDescriptor& descriptor)
{
    return descriptor.IsPostInstallInteractive() && !descriptor.IsPostInstallAfterConfig();
}

} // namespace

wxString BuildPermissionsNotice(const CInstaller& installer)
{
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    const auto permissions = descriptor.GetPermissions();
    // Any one of four conditions empties the notice: the server can set permissions, the package
    // wants no warning, nothing is listed, or the install is local.
    if (installer.GetServerCapabilities().permissionsCanBeSet || !descriptor.WarnOnPermissions() ||
        permissions.empty() || !installer.IsRemote())
        return wxString();
    const bool sftp = GetAccountRecord().protocol == PROTOCOL_SFTP;
    wxString text = sftp ? _("The SFTP server does not support the setting\nof file or folder permissions.")
                         : _("The FTP server does not support the setting\nof file or folder permissions.");
    text += "\n\n";
    text += _("The following permissions can be set manually\nin order to secure this product.");
    text += "\n\n";
    text += _("Permissions are given in the format of the UNIX\n'chmod' command:");
    text += "\n\n";
    for (const auto& entry : permissions)
        // The descriptor pairs (path, mode); chmod takes the mode first.
        text += FromAnsi(entry.second) + " " + FromAnsi(entry.first) + "\n";
    return text;
}

wxString BuildDoneMessage(const CInstaller& installer, bool errorSeen)
{
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    const wxString product = FromAnsi(descriptor.GetProductName());
    // Configure mode comes first, so it wins even when an error was seen.
    if (installer.GetStartMode() == START_CONFIGURE)
        return _("Please click Finish to exit this wizard and configure the application.") + "\n";
    if (errorSeen) {
        return _("A problem occurred during installation.") + "\n\n" +
               _("You may run this installer again to complete the tasks.") + "\n";
    }
    const wxString done = _("This wizard has successfully completed all installation tasks.");
    // The web server decides the wording: with one, Finish opens the page; without one, the user
    // is told to run the installer again to configure through the target web server.
    if (!descriptor.GetPostInstallPage().empty() && PostInstallPageIsDue(descriptor)) {
        if (installer.UsesWebServer())
            return done + "\n\n" + wxString::Format(_("Click Finish to configure %s.\n"), product);
        return done + "\n\n" +
               wxString::Format(_("You may need to run this installer again to complete configuration of %s "
                                  "using the target web server.\n"),
                                product);
    }
    if (HasConfigurableItems(descriptor)) {
        return done + "\n" + _("The application must be configured before use.") + "\n\n" +
               wxString::Format(_("Click Finish to exit the wizard and configure %s."), product) + "\n";
    }
    // The fallback gives the success line and the exit hint as one translated string.
    return _(
        "This wizard has successfully completed all installation tasks.\n\nClick Finish to exit the wizard.");
}

CFinishResult FinishInstallation(CInstaller& installer, bool errorSeen, bool configureBox)
{
    CFinishResult result;
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    const int mode = installer.GetStartMode();
    // Only these three start modes run the tool, and only when the box is ticked and there is
    // something to configure.
    if ((mode == START_FRESH || mode == START_CONTINUE || mode == START_CONFIGURE) &&
        HasConfigurableItems(descriptor) && configureBox)
        result.runConfigurationTool = true;

    // After an error the post-install script step is not marked and no page is opened.
    if (!errorSeen && PostInstallPageIsDue(descriptor)) {
        if (installer.UsesWebServer())
            installer.SetStep(STEP_POST_INSTALL_SCRIPT, true);
        if (!descriptor.GetPostInstallPage().empty() && installer.UsesWebServer() &&
            (mode == START_FRESH || mode == START_CONTINUE)) {
            // Example: for a folder "shop", page "setup.php" and locale "de", the web address is
            // followed by "shop/setup.php?locale=de".
            wxString url = installer.GetWebAddress();
            if (!installer.GetPackageFolderName().empty())
                url += installer.GetPackageFolderName() + "/";
            url += FromAnsi(descriptor.GetPostInstallPage());
            const wxString locale = installer.GetLocaleCode();
            // The locale is escaped so that its characters cannot alter the query string.
            if (!locale.empty())
                url += "?locale=" + EscapeUrlComponent(locale);
            result.postInstallPageUrl = url;
        }
    }
    // The saved record takes the progress flags as they are now.
    CInstallConfig config(installer, descriptor);
    // The result fields above are set whether or not saving succeeds; saved only reports the
    // outcome.
    result.saved = config.Save();
    return result;
}
