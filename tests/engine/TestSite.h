#pragma once
// A folder of a test's own below the hosting stack's web root: over FTP it is
// public_html/<name>/, over HTTP http://<host>/<name>/. Files written here
// directly belong to the account's user, as if uploaded. Removed at the end.
#include "core/Installer.h"

#include <string>
#include <vector>

namespace engine_test
{

class TestSite
{
  public:
    explicit TestSite(const std::string& prefix = "engine");
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    const std::string& Name() const { return m_name; }
    // "http://127.0.0.2/<name>/"
    std::string WebUrl() const;
    // The absolute path of relative inside the site's folder.
    std::string Path(const std::string& relative = std::string()) const;
    // "public_html/<name>"
    std::string FtpFolder() const;

    // Writes a file (and its folders), owned by the account's user.
    bool Write(const std::string& relative, const std::string& content);
    bool MakeFolder(const std::string& relative);

    // Points the account record at the site over FTP and sets the
    // installer's web address to the site: the package folder then lies in
    // the site's folder, as the account test would leave it.
    void UseFtp(CInstaller& installer);
    // Creates the package folder, the work folder and "modetestdir" inside
    // it over FTP, and places the helper key file, as the account test does.
    bool MakeWorkFoldersOverFtp(CInstaller& installer);
    // The installer's helper key file in its work folder (relative to the
    // site's folder), without which the scripts answer nothing.
    bool PlaceHelperKey(const CInstaller& installer);

  private:
    std::string m_name;
};

} // namespace engine_test
