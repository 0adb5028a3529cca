// Replacing a file that may already be on the server, and putting it back.
//
// The new file goes up under a temporary name beside the old one; only when
// it is complete is the old one moved into the kept folder and the new one
// renamed into its place. Over SFTP a rename cannot overwrite, so the order
// also keeps the old file from being lost when a rename fails half-way.
#include "transfer/FTPThread.h"

#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/TransferErrorText.h"

#include <curl/curl.h>
#include <wx/intl.h>

namespace
{

// Neither the web server nor other accounts may read what was replaced: it
// may hold the site's secrets.
const int kKeptFolderMode = 0700;

} // namespace

bool CFTPThread::MakeKeptFolder(const CUploadWorkItem& item)
{
    CReplacedFiles& replaced = m_pool->Replaced();
    std::unique_lock<std::mutex> lock = replaced.LockKeptFolder();
    if (replaced.KeptFolderMade())
        return true;
    const wxString folderUrl = FolderUrl(item.target, true);
    const wxString folder = replaced.GetKeptFolder() + "/";
    m_session.SetCreationModes(-1, kKeptFolderMode);
    int rc = m_session.MakeDirectory(folderUrl, folder, true);
    if (rc != CURLE_OK) {
        m_pool->Log("Unable to make the folder for replaced files " + folder + "\n" + FailureText());
        const long response = m_session.GetLastResponse();
        const wxString text = response > 399 ? m_session.RemoteErrorText() : TransferErrorText(rc);
        m_pool->ReportError(m_mode, rc, response, text, false, false);
        return false;
    }
    if (GetAccountRecord().protocol == PROTOCOL_FTP) {
        rc = m_session.ChangePermissions(folderUrl, folder, "700", true);
        if (rc != CURLE_OK)
            m_pool->Log("Unable to restrict the folder for replaced files " + folder + "\n" + FailureText());
    }
    replaced.SetKeptFolderMade();
    return true;
}

bool CFTPThread::ReplaceFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched)
{
    CReplacedFiles& replaced = m_pool->Replaced();
    if (!MakeKeptFolder(item))
        return false;
    const wxString folderUrl = FolderUrl(item.target, true);
    const wxString temporary = replaced.TemporaryNameFor(item.path);
    const wxString kept = replaced.NextKeptPath();
    // An undo removes the temporary file wherever the upload stopped, and
    // looks for the old file in the kept folder before it touches the one
    // in place: until the old file is moved, the one in place is the old one.
    // A file an earlier attempt of this installation sent (or whose old
    // file it kept aside already) is this installation's own: it is replaced
    // without keeping it.
    const bool ours = m_pool->IsRecorded(item.path);
    const size_t partId = m_pool->RecordTransaction(TRANSACTION_FILE, temporary, item.target, item.size);
    const size_t id = m_pool->RecordTransaction(TRANSACTION_FILE, item.path, item.target, item.size);
    if (!ours)
        m_pool->SetKeptAside(id, kept);
    if (!SendFile(item, temporary, prefetched))
        return false;
    m_pool->FileStored(partId);
    if (ours)
        return ReplaceOwnFile(item, temporary, id);

    int rc = m_session.RenameFile(folderUrl, item.path, kept, true);
    const bool movedAside = rc == CURLE_OK;
    if (movedAside) {
        replaced.NoteKept(kept);
        m_pool->Log("Kept " + item.path + " as " + kept + "\n");
    } else if (MissingFileReply()) {
        m_pool->SetKeptAside(id, wxString());
    } else {
        m_pool->Log("Error in CFTPThread::Entry: unable to move " + item.path + " aside\n" + FailureText());
        ReportUploadFailure(item, rc, temporary);
        return false;
    }

    rc = m_session.RenameFile(folderUrl, temporary, item.path, true);
    if (rc != CURLE_OK) {
        FailIntoPlace(item, temporary, rc);
        // The site goes on with the old file while the user decides; the
        // record still names the kept folder, where an undo finds nothing
        // and so leaves the old file alone.
        if (movedAside && m_session.RenameFile(folderUrl, kept, item.path, true) == CURLE_OK)
            m_pool->Log("Put back " + item.path + "\n");
        return false;
    }
    m_pool->FileStored(id);
    return true;
}

bool CFTPThread::ReplaceOwnFile(const CUploadWorkItem& item, const wxString& temporary, size_t id)
{
    const wxString folderUrl = FolderUrl(item.target, true);
    // Over SFTP a rename cannot overwrite.
    int rc = m_session.DeleteFile(folderUrl, item.path, true);
    if (rc == CURLE_OK || MissingFileReply())
        rc = m_session.RenameFile(folderUrl, temporary, item.path, true);
    if (rc != CURLE_OK) {
        FailIntoPlace(item, temporary, rc);
        return false;
    }
    m_pool->FileStored(id);
    return true;
}

void CFTPThread::FailIntoPlace(const CUploadWorkItem& item, const wxString& temporary, int rc)
{
    m_pool->Log("Error in CFTPThread::Entry: unable to rename " + temporary + " to " + item.path + "\n" +
                FailureText());
    ReportUploadFailure(item, rc, temporary);
}

// The file this run put in place goes into the kept folder under another
// name first: if the kept file cannot be moved back (an undo after a crash
// that came before it was moved aside), the file that was in place all
// along is the old one, and it is returned to its place.
bool CFTPThread::RestoreKeptFile(const CUploadWorkItem& item)
{
    const wxString folderUrl = FolderUrl(item.target, true);
    const wxString displaced = item.keptAside + "-new";
    const bool moved = m_session.RenameFile(folderUrl, item.path, displaced, true) == CURLE_OK;
    if (m_session.RenameFile(folderUrl, item.keptAside, item.path, true) != CURLE_OK) {
        if (moved && m_session.RenameFile(folderUrl, displaced, item.path, true) != CURLE_OK) {
            m_pool->Log("Unable to return " + item.path + " to its place: it is in " + displaced + "\n" +
                        FailureText());
            return false;
        }
        m_pool->Log("Nothing was moved aside for " + item.path + ": it stays as it is\n");
        m_pool->ItemDone(m_mode, item.path, item.size);
        return true;
    }
    if (moved && m_session.DeleteFile(folderUrl, displaced, true) != CURLE_OK)
        m_pool->Log("Unable to remove " + displaced + "\n" + FailureText());
    m_pool->Log("Put back " + item.path + "\n");
    m_pool->ItemDone(m_mode, item.path, item.size);
    return true;
}
