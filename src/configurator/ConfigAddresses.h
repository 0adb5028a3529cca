#pragma once
// The pages the configuration tool opens in the browser, and what it
// records once the application is configured. No window.
//
// The addresses never carry the web server's login: an address handed to
// the desktop ends up in the browser's history and on the opener's command
// line, and the browser asks for the login itself.
#include <wx/string.h>

class CInstaller;
class CConfigFileSet;

// The web address with something after its "://"; empty otherwise.
wxString UsableWebAddress(const CInstaller& installer);
// Whether Launch can open anything: a launch page, a web server and a
// usable web address.
bool CanLaunch(const CInstaller& installer);
// Web address + package folder name + "/" (when there is one) + launch
// page; empty when the web address is not usable.
wxString LaunchAddress(const CInstaller& installer);
// The post-install page when a save has made it due (interactive, after
// the configuration, a web server), with "?locale=" and the locale code;
// empty when it is not due.
wxString PostInstallAddressAfterSave(const CInstaller& installer);
// When every file is configured: sets the installer's "product
// configured" flag and saves the installation. False when not every file
// is configured or the installation could not be saved.
bool RecordProductConfigured(CInstaller& installer, const CConfigFileSet& files);
