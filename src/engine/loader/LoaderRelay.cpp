// The relayed loader transfer (server --> client --> server) and the local
// installation of the loaders: the checked archive's entries are uploaded
// into, or written to, the package folder, all of them below "quarvel".
#include "core/Installer.h"
#include "core/InstallerCurlProgress.h"
#include "engine/loader/LoaderProvisioning.h"
#include "engine/webserver/HelperRequests.h"
#include "engine/webserver/PhpWritableFolder.h"
#include "engine/workers/TaskContext.h"
#include "package/PathRules.h"
#include "package/TGZArchive.h"
#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "transfer/ArchiveItemFeeder.h"
#include "transfer/CurlManager.h"

#include <curl/curl.h>
#include <set>
#include <unistd.h>
#include <wx/intl.h>

namespace
{

// Looks the UTF-8 text up in the wx translation catalogue; text with no translation comes back
// unchanged.
wxString Tr(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// Gives the prefix put before every archive name: "shop" gives "shop/", and an empty name gives an
// empty prefix, so entries land directly in the target folder.
std::string FolderPrefix(const wxString& packageFolder)
{
    const std::string folder = ToAnsi(packageFolder);
    return folder.empty() ? std::string() : folder + "/";
}

// Removes the downloaded archive and its private folder when the step is
// done with them.
class CTemporaryFile
{
  public:
    explicit CTemporaryFile(const std::string& path) : m_path(path) {}
    // The file goes first, because rmdir only removes an empty folder. The folder is everything
    // before the last '/', and anything else in it keeps it in place. An empty path removes
    // nothing.
    ~CTemporaryFile()
    {
        if (m_path.empty())
            return;
        unlink(m_path.c_str());
        rmdir(m_path.substr(0, m_path.rfind('/')).c_str());
    }

  private:
    std::string m_path;
};

// Opens the archive and refuses it unless every entry belongs in "quarvel".
bool OpenCheckedArchive(CTGZArchive& archive, const std::string& path, long long& total, wxString& error,
                        const wxString& openError)
{
    if (!archive.OpenFile(path)) {
        error = openError;
        return false;
    }
    // CheckLoaderArchive leaves this empty when the archive could not be read at all, which picks
    // the damage message.
    std::string refused;
    if (!CheckLoaderArchive(archive, total, refused)) {
        archive.Close();
        error =
            refused.empty()
                ? Tr("The Loader archive is damaged.\n")
                : wxString::Format(Tr("The Loader archive holds '%s', which does not belong in the folder "
                                      "quarvel; the archive was not used.\n"),
                                   FromAnsi(refused));
        return false;
    }
    // The check read every entry, so the archive is opened again to let the caller's NextItem loop
    // start at the first one. On true it stays open for the caller to close.
    archive.Close();
    if (!archive.OpenFile(path)) {
        error = openError;
        return false;
    }
    return true;
}

} // namespace

// Returns false with error set on failure. True with a non-empty error passes on the download's
// own message or an aborted upload's marker. True with an empty error means every file was
// uploaded.
bool CLoaderProvisioning::RelayLoaders(const std::string& host, int attempt, wxString& error,
                                       const wxString& systemData)
{
    // This flag is set by a failed server-to-server attempt. The folder is emptied through the
    // helper script while the loader folder is open to PHP, and the flag is cleared so this
    // happens once per failure.
    if (m_installer.IsVerified(VERIFIED_LOADER_TRANSFER_FAILED)) {
        // What a failed server-side unpacking left must not mix with the
        // files uploaded now.
        const CPhpWritableFolder open(m_installer, LoaderFolderPath());
        CCurlManager session;
        wxString reply;
        SendHelperRequest(m_installer, session, EmptyLoadersDirUrl(CTarget(m_installer)), reply);
        m_installer.Log("Deleting old loaders... response:" + reply + "\n");
        m_installer.SetVerified(VERIFIED_LOADER_TRANSFER_FAILED, false);
    }

    std::string archivePath;
    if (!DownloadLoaders(host, attempt, archivePath, systemData, error))
        return false;
    if (!error.empty())
        return true;
    // Removes the archive and its folder on every return from here on, after the upload has read
    // it.
    CTemporaryFile remove(archivePath);
    StepStart(131);
    return UploadArchive(archivePath, error);
}

bool CLoaderProvisioning::UploadArchive(const std::string& archivePath, wxString& error)
{
    CTGZArchive archive;
    long long total = 0;
    if (!OpenCheckedArchive(archive, archivePath, total, error,
                            Tr("Unable to open Loaders temporary file for reading.") + "\n"))
        return false;

    // The gauge counts upload bytes of the whole archive. With files of 100 and 250 bytes,
    // overallTotal is 350, and after the first file doneBefore and extraBase stand at 100.
    m_stepProgress.SetDownloadSide(false);
    m_stepProgress.current = 0;
    m_stepProgress.doneBefore = 0;
    m_stepProgress.extraBase = 0;
    m_stepProgress.overallTotal = static_cast<int32_t>(total);

    const wxString folderUrl = CCurlManager::GetFolderUrl(true);
    const std::string prefix = FolderPrefix(m_installer.GetPackageFolderName());
    CCurlManager session(true);
    // Each folder path is looked up or created at most once per upload; insert reports a path
    // already met.
    std::set<std::string> knownFolders;
    bool ok = true;
    CArchiveEntryInfo entry;
    while (ok && archive.NextItem(entry)) {
        const std::string name = entry.name;
        // Checked before; the second reading of the file must say the same.
        if (!IsLoaderEntry(entry)) {
            error = Tr("The Loader archive is damaged.\n");
            ok = false;
            break;
        }
        // Every folder on the way, the entry's own for a folder entry.
        const std::string folders =
            entry.kind == ARCHIVE_ENTRY_FOLDER ? name : name.substr(0, name.rfind('/') + 1);
        for (size_t slash = folders.find('/'); slash != std::string::npos;
             slash = folders.find('/', slash + 1)) {
            const std::string folder = prefix + folders.substr(0, slash);
            if (!knownFolders.insert(folder).second)
                continue;
            const wxString path = FromAnsi(folder);
            // An existing folder is neither created nor recorded, so only folders this upload made
            // join the created list.
            if (session.DirectoryExists(folderUrl, path, true) == 0)
                continue;
            if (session.MakeDirectory(folderUrl, path, true) == 0)
                m_installer.AddCreatedFolder(path, false);
        }
        if (entry.kind == ARCHIVE_ENTRY_FOLDER)
            continue;

        const wxString path = FromAnsi(prefix + name);
        session.SetProgressInfo(FromAnsi(name), 1, 1);
        // Any earlier copy is removed first. Its result is not checked, so a file that is not
        // there does not stop the upload.
        session.DeleteFile(folderUrl, path, true);
        CArchiveItemFeeder feeder(&archive, &m_context);
        const int result = session.UploadFromFeeder(folderUrl + EscapeUrlPath(path), &feeder, &m_stepProgress,
                                                    entry.size, true);
        // An aborted upload is recorded as well, since part of the file may already be on the
        // server.
        if (result == CURLE_OK || result == CURLE_ABORTED_BY_CALLBACK)
            m_installer.AddCreatedFile(path, false);
        // A stop request leaves ok true, so the caller gets true with this marker in error rather
        // than a failure.
        if (result == CURLE_ABORTED_BY_CALLBACK) {
            error = "CURLE_ABORTED_BY_CALLBACK";
            break;
        }
        if (result != CURLE_OK) {
            error = Tr("An error occurred while uploading the Loaders to the server:\n") +
                    session.GetLastErrorText();
            ok = false;
            break;
        }
        m_stepProgress.doneBefore += entry.size;
        m_stepProgress.extraBase += entry.size;
    }
    // The gauge goes back to counting downloads on every way out of the loop.
    m_stepProgress.SetDownloadSide(true);
    archive.Close();
    return ok;
}

// Returns as RelayLoaders does, but writes the checked files under the local installation folder
// and then shows the wizard notice.
bool CLoaderProvisioning::InstallLoadersLocally(const std::string& host, int attempt, wxString& error,
                                                const wxString& systemData)
{
    std::string archivePath;
    if (!DownloadLoaders(host, attempt, archivePath, systemData, error))
        return false;
    if (!error.empty())
        return true;
    CTemporaryFile remove(archivePath);

    CTGZArchive archive;
    long long total = 0;
    if (!OpenCheckedArchive(archive, archivePath, total, error, Tr("Unable to open the Loader archive.")))
        return false;

    std::string base = ToAnsi(m_installer.GetLocalFolder());
    if (!base.empty() && base.back() != '/')
        base += "/";
    const std::string prefix = FolderPrefix(m_installer.GetPackageFolderName());
    // The package folder name becomes part of every local path, so a name that IsSafeRelativePath
    // refuses stops everything before anything is written.
    if (!prefix.empty() && !IsSafeRelativePath(prefix)) {
        error = Tr("Unable to write Loader to disk.") + "\n\n";
        return false;
    }
    CArchiveEntryInfo entry;
    while (archive.NextItem(entry)) {
        if (!IsLoaderEntry(entry)) {
            error = Tr("The Loader archive is damaged.\n");
            return false;
        }
        const std::string relative = prefix + entry.name;
        const bool folder = entry.kind == ARCHIVE_ENTRY_FOLDER;
        const std::string folders = folder ? relative : relative.substr(0, relative.rfind('/') + 1);
        for (size_t slash = folders.find('/'); slash != std::string::npos;
             slash = folders.find('/', slash + 1)) {
            const std::string path = base + folders.substr(0, slash);
            // Checked before MakeFolder so that only folders this call made are recorded, by their
            // path relative to the base.
            const bool existed = access(path.c_str(), F_OK) == 0;
            if (!MakeFolder(path)) {
                error = Tr("Unable to write Loader to disk.") + "\n\n";
                return false;
            }
            if (!existed)
                m_installer.AddCreatedFolder(FromAnsi(folders.substr(0, slash)), false);
        }
        if (folder)
            continue;
        // The entry is read whole into memory in 64 KiB pieces. A missing current item gives no
        // bytes, which the size check refuses unless the entry is empty.
        std::string bytes;
        char buffer[65536];
        CArchiveItemBase* item = archive.GetCurrentItem();
        for (int n = item ? item->Read(buffer, sizeof buffer) : 0; n > 0;
             n = item->Read(buffer, sizeof buffer))
            bytes.append(buffer, static_cast<size_t>(n));
        // The size is compared before WriteWholeFile runs, so a short read writes nothing. Files
        // written for earlier entries stay and are already recorded.
        if (static_cast<long long>(bytes.size()) != entry.size || !WriteWholeFile(base + relative, bytes)) {
            error = Tr("Unable to write Loader to disk.") + "\n\n";
            return false;
        }
        m_installer.AddCreatedFile(FromAnsi(relative), false);
    }
    archive.Close();

    m_installer.Log("Loaders Uploaded. Final steps may need to be taken from the wizard.\n");
    OpenLoaderWizard(
        Tr("Loader downloaded to the folder quarvel inside your installation directory.\n\nPlease "
           "complete the following steps to install the new Quarvel Loader:\n\n1. Replace your old "
           "loader file with the new one and restart your web server.\n2. Verify the install has "
           "worked by going to the quarvel/loader-wizard.php page which will inform you of any "
           "issues or further steps."));
    return true;
}
