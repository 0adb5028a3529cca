/*
 * Creates a uniquely named folder under the hosting stack's web root, hands each folder and file
 * it creates to the web account's user when it can, and removes the whole tree on destruction.
 * Path, WebUrl and FtpFolder join the same name onto three bases read from HostingEnv, so one
 * folder can be reached through the filesystem, over HTTP and over FTP. Write creates any missing
 * parent folders through MakeFolder before it writes. MakeWorkFoldersOverFtp creates the
 * installer's folders through an FTP session and then writes the helper key file directly with
 * Write.
 */
#include "TestSite.h"

#include "core/WorkFolderName.h"

#include "TestTaskContext.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/CurlManager.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine_test
{

namespace
{

// Looks up the user named by TESSALY_WEB_USER; when no such user exists nothing happens, and a
// failing chown is ignored.
void GiveToAccount(const std::string& path)
{
    const struct passwd* user = getpwnam(HostingEnv::Get()["TESSALY_WEB_USER"].c_str());
    if (user) {
        int rc = chown(path.c_str(), user->pw_uid, user->pw_gid);
        (void)rc; // not root: the files stay the test's, readable all the same
    }
}

} // namespace

TestSite::TestSite(const std::string& prefix) : m_name(transfer_test::UniqueName(prefix))
{
    const std::string root = Path();
    // The result of mkdir is ignored, so a folder left over under the same name is reused.
    mkdir(root.c_str(), 0755);
    GiveToAccount(root);
}

TestSite::~TestSite()
{
    // With an empty web root, Path() would be "/<name>" at the filesystem root, so nothing is
    // removed in that case.
    if (!HostingEnv::Get()["TESSALY_WEB_ROOT"].empty())
        transfer_test::RemoveTree(Path());
}

std::string TestSite::WebUrl() const
{
    return HostingEnv::Get()["TESSALY_HTTP_URL"] + "/" + m_name + "/";
}

std::string TestSite::Path(const std::string& relative) const
{
    // For example, web root "/srv/www", name "x" and relative "a/b.txt" give "/srv/www/x/a/b.txt";
    // an empty relative gives the site folder itself.
    std::string path = HostingEnv::Get()["TESSALY_WEB_ROOT"] + "/" + m_name;
    if (!relative.empty())
        path += "/" + relative;
    return path;
}

std::string TestSite::FtpFolder() const
{
    return HostingEnv::Get()["TESSALY_FTP_WEB_FOLDER"] + "/" + m_name;
}

// Creates each prefix in turn, so "a/b/c" makes "a", then "a/b", then "a/b/c". Only folders that
// mkdir newly creates are given to the account; existing ones are left as they are. The result
// comes from the final stat, so a folder that already existed counts as success and a file at that
// path counts as failure. An empty relative skips the loop and checks the site folder itself.
bool TestSite::MakeFolder(const std::string& relative)
{
    std::string done;
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        done = relative.substr(0, slash);
        const std::string path = Path(done);
        if (mkdir(path.c_str(), 0755) == 0)
            GiveToAccount(path);
        start = slash + 1;
    }
    struct stat info;
    return stat(Path(relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TestSite::Write(const std::string& relative, const std::string& content)
{
    // A name without '/' is written straight into the site folder; otherwise the chain of parent
    // folders is created first.
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos && !MakeFolder(relative.substr(0, slash)))
        return false;
    if (!tessaly_test::WriteFile(Path(relative), content))
        return false;
    // The mode is set before the ownership change, so the file stays readable by others even when
    // chown fails.
    chmod(Path(relative).c_str(), 0644);
    GiveToAccount(Path(relative));
    return true;
}

void TestSite::UseFtp(CInstaller& installer)
{
    transfer_test::UseFtpAccount(FtpFolder());
    installer.SetWebAddress(wxString::FromUTF8(WebUrl()));
}

bool TestSite::MakeWorkFoldersOverFtp(CInstaller& installer)
{
    CCurlManager session(true);
    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    std::vector<wxString> folders;
    // The package folder is skipped when its name is empty. The folders are made in order, so each
    // one's parent already exists.
    if (!installer.GetPackageFolderName().empty())
        folders.push_back(installer.GetPackageFolderName());
    folders.push_back(installer.GetWorkFolderPath(false));
    folders.push_back(installer.GetModeTestPath());
    for (const wxString& folder : folders) {
        // The first call that returns nonzero stops the loop, and no helper key is placed.
        if (session.MakeDirectory(folderUrl, folder, true) != 0)
            return false;
    }
    // The key file is written through the filesystem, not over FTP, into the work folder that was
    // just created.
    return PlaceHelperKey(installer);
}

bool TestSite::PlaceHelperKey(const CInstaller& installer)
{
    return Write(installer.GetWorkFolderPath(false).ToStdString() + "/" + kHelperKeyFileName,
                 HelperKeyFileText(installer.GetHelperKey()));
}

} // namespace engine_test
