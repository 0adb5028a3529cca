#include "transfer/FTPThread.h"

#include "platform/Encoding.h"
#include "state/TargetAccount.h"
#include "state/TransactionManager.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/SftpPipeline.h"
#include "transfer/TrafficLightCurlFeeder.h"
#include "transfer/TransferErrorText.h"
#include "transfer/UrlEscaping.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <set>
#include <thread>
#include <vector>
#include <wx/intl.h>

namespace
{

// Files up to this size are read into memory as soon as the light comes.
const int32_t kBufferedFileBytes = 1 << 20;
// At most this many files go in one run on one connection, so that the last
// runs still spread over every connection.
const size_t kRunFiles = 16;

bool IsMissingFileReply(long response)
{
    const int protocol = GetAccountRecord().protocol;
    // FTP 550 and the SFTP "no such file" status.
    return protocol == PROTOCOL_FTP ? response == 550 : response == 2;
}

} // namespace

CFTPThread::CFTPThread(int index, CFTPThreadPool* pool, CArchiveBase* archive, int mode,
                       bool deleteBeforeUpload)
    : wxThread(wxTHREAD_JOINABLE), m_index(index), m_pool(pool), m_archive(archive), m_mode(mode),
      m_deleteBeforeUpload(deleteBeforeUpload), m_useServerPermissions(pool->UsesServerPermissions()),
      m_capabilities(pool->GetCapabilities()), m_session(true)
{
}

CFTPThread::~CFTPThread() = default;

wxThread::ExitCode CFTPThread::Entry()
{
    if (m_mode == POOL_UPLOAD)
        RunUploads();
    else
        RunJobItems();
    return nullptr;
}

bool CFTPThread::OnProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                            const wxString& name, int index, int count)
{
    if (m_pool->IsStopRequested())
        return true;
    if (!m_pool->PassPauseGate())
        return true;
    if (!m_holdsLight)
        return false;
    return m_pool->OnProgress(downloadTotal, downloadNow, uploadTotal, uploadNow, name, index, count);
}

bool CFTPThread::ReportWhileHoldingLight(double downloadTotal, double downloadNow, double uploadTotal,
                                         double uploadNow, const wxString& name, int index, int count)
{
    return OnProgress(downloadTotal, downloadNow, uploadTotal, uploadNow, name, index, count);
}

wxString CFTPThread::FolderUrl(const CTarget& target, bool homeRelative) const
{
    return CCurlManager::GetFolderUrl(homeRelative, AccountOf(target));
}

wxString CFTPThread::FailureText() const
{
    const char* server = GetAccountRecord().protocol == PROTOCOL_FTP ? "FTP" : "SFTP";
    return m_session.GetLastErrorText() + "\n" + "Last response from " + server +
           " server: " + m_session.RemoteErrorText() + "\n";
}

// How much of a streamed file one read takes from the archive. Links
// measured as slow keep small reads; a fast link, or one not measured yet,
// reads 64 KB at a time, and over SFTP a megabyte: there one read is all the
// data in flight, so it bounds the speed at one read per round trip.
size_t CFTPThread::ChunkLimit()
{
    const int speed = m_pool->GetSpeed();
    if (speed <= 0 || speed >= 25)
        return GetAccountRecord().protocol == PROTOCOL_SFTP ? 1024 * 1024 : 64 * 1024;
    if (speed >= 13)
        return 4096;
    return 1024;
}

void CFTPThread::RunUploads()
{
    std::vector<CUploadWorkItem> run;
    while (!m_pool->IsStopRequested()) {
        if (!m_pool->TakeNextRun(kRunFiles, kBufferedFileBytes, run))
            return;
        const CUploadWorkItem& first = run.front();
        if (first.IsFolder()) {
            // The entry holds no data: its place in the archive is passed
            // before the folder is made, so that reading goes on meanwhile.
            if (!PassFolderItem(first) || !CreateFolders(first))
                return;
            continue;
        }
        if (run.size() == 1 && m_pool->IsUploaded(first.path)) {
            if (!SkipFile(first))
                return;
            continue;
        }
        if (first.size <= kBufferedFileBytes) {
            if (!UploadBufferedRun(run))
                return;
            continue;
        }
        if (!CreateFolders(first) || !UploadFile(first, nullptr))
            return;
    }
}

// Files small enough to hold in memory are read at once, in archive order,
// and the light goes on before any command is sent for them. A run holds the
// files that follow in the same folder, up to a megabyte: each change of
// folder costs a connection one command per folder level, which on a server
// far away takes longer than sending a small file.
bool CFTPThread::UploadBufferedRun(const std::vector<CUploadWorkItem>& run)
{
    std::vector<std::unique_ptr<CTrafficLightCurlFeeder>> feeders;
    for (const CUploadWorkItem& item : run) {
        feeders.emplace_back(new CTrafficLightCurlFeeder(m_pool, this, item, m_archive, ChunkLimit()));
        if (!feeders.back()->Prefetch(item.fileNumber, m_pool->GetFileCount())) {
            ReportArchiveError(item);
            return false;
        }
    }
    if (!CreateFolders(run.front()) || !SendRunTogether(run, feeders))
        return false;
    for (size_t i = 0; i < run.size(); ++i) {
        if (!feeders[i])
            continue;
        if (!UploadFile(run[i], feeders[i].get()))
            return false;
        // The memory goes as soon as the file is on the server.
        feeders[i].reset();
    }
    return true;
}

bool CFTPThread::CreateFolders(const CUploadWorkItem& item)
{
    const wxString folderUrl = FolderUrl(item.target, true);
    size_t slash = item.path.find('/');
    wxString parent;
    while (slash != wxString::npos) {
        const wxString folder = item.path.substr(0, slash + 1);
        slash = item.path.find('/', slash + 1);
        int state = m_pool->ClaimFolder(folder);
        while (state == 2) {
            m_pool->WaitForFolder(folder, 100);
            if (m_pool->IsStopRequested())
                return false;
            state = m_pool->ClaimFolder(folder);
        }
        const wxString checked = parent;
        parent = folder;
        if (state == 1)
            continue;
        // Inside a folder this run has just made there is nothing to find.
        const bool fresh = !checked.empty() && m_pool->FolderWasMade(checked);
        int rc = fresh ? CURLE_REMOTE_FILE_NOT_FOUND : m_session.DirectoryExists(folderUrl, folder, true);
        if (rc == CURLE_OK) {
            m_sessionConnected = true;
            // The check listed the folder: which of the package's files are
            // there already is known without asking again.
            m_pool->Replaced().NoteListing(folder, m_session.GetBody());
            m_pool->FolderCreated(folder, false);
            continue;
        }
        if (m_pool->IsStopRequested())
            return false;
        const size_t id = m_pool->RecordTransaction(TRANSACTION_FOLDER, folder, item.target, 0);
        if (!RecordIsSafe(item))
            return false;
        m_session.SetCreationModes(-1, m_pool->CreationModeOf(folder));
        rc = m_session.MakeDirectory(folderUrl, folder, true);
        if (rc != CURLE_OK) {
            m_pool->Log("Error in CFTPThread::Entry: FTPMkDir " + folder + "\n" + FailureText());
            const long response = m_session.GetLastResponse();
            const wxString text = response > 399 ? m_session.RemoteErrorText() : TransferErrorText(rc);
            m_pool->ReportError(m_mode, rc, response, text, false, false);
            return false;
        }
        m_sessionConnected = true;
        m_pool->FileStored(id);
        m_pool->FolderCreated(folder, true);
    }
    return true;
}

bool CFTPThread::PassFolderItem(const CUploadWorkItem& item)
{
    // A folder entry has no data but still holds its place in the order and
    // in the archive.
    CTrafficLightCurlFeeder feeder(m_pool, this, item, m_archive, 0);
    return CompleteOrReport(feeder, item);
}

bool CFTPThread::SkipFile(const CUploadWorkItem& item)
{
    // Sent by an earlier run: its data is read past, in order, and counted.
    CTrafficLightCurlFeeder feeder(m_pool, this, item, m_archive, 8192);
    feeder.ReadPastOnly();
    return CompleteOrReport(feeder, item);
}

bool CFTPThread::CompleteOrReport(CTrafficLightCurlFeeder& feeder, const CUploadWorkItem& item)
{
    if (feeder.Complete())
        return true;
    ReportArchiveError(item);
    return false;
}

void CFTPThread::ReportArchiveError(const CUploadWorkItem& item)
{
    if (m_pool->IsStopRequested())
        return;
    m_pool->Log("Error in CFTPThread::Entry: the package archive does not hold " + item.path +
                " where expected\n");
    m_pool->ReportError(m_mode, CURLE_READ_ERROR, 0,
                        wxGetTranslation("The package archive could not be read."), false, false);
}

bool CFTPThread::GoesUpUnreplaced(const CUploadWorkItem& item)
{
    CTransaction earlier;
    size_t id = 0;
    if (m_pool->NewestTransaction(item.path, earlier, id))
        return !earlier.IsReplacement();
    CReplacedFiles& replaced = m_pool->Replaced();
    if (replaced.Enabled())
        return m_pool->FolderWasMade(item.ParentFolder()) || !replaced.MayExist(item.path);
    return !m_deleteBeforeUpload;
}

size_t CFTPThread::RecordDirect(const CUploadWorkItem& item)
{
    CTransaction earlier;
    size_t id = 0;
    if (m_pool->NewestTransaction(item.path, earlier, id) && !earlier.IsReplacement())
        return id;
    return m_pool->RecordTransaction(TRANSACTION_FILE, item.path, item.target, item.size);
}

bool CFTPThread::RecordIsSafe(const CUploadWorkItem& item)
{
    if (m_pool->RecordIsSafe())
        return true;
    m_pool->Log("The install journal cannot be written: the upload stops before " + item.path + "\n");
    m_pool->ReportError(
        m_mode, CURLE_WRITE_ERROR, 0,
        wxGetTranslation("The installation's journal could not be written, so the installation "
                         "could not be undone after a crash: it stops here."),
        false, false);
    return false;
}

bool CFTPThread::UploadFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched)
{
    CTransaction earlier;
    size_t id = 0;
    const bool recorded = m_pool->NewestTransaction(item.path, earlier, id);
    if (recorded && earlier.IsReplacement())
        return ResumeReplacement(item, prefetched, earlier, id);
    // Recorded without replacing: an earlier attempt found the place empty,
    // so what is there now is this installation's own.
    if (!recorded) {
        CReplacedFiles& replaced = m_pool->Replaced();
        const bool fresh = m_pool->FolderWasMade(item.ParentFolder());
        if (replaced.Enabled() && !fresh && replaced.MayExist(item.path))
            return ReplaceFile(item, prefetched);
        if (m_deleteBeforeUpload && !replaced.Enabled()) {
            int rc = m_session.DeleteFile(FolderUrl(item.target, true), item.path, true);
            // A file that is not there yet needs no removal.
            if (rc != CURLE_OK && !IsMissingFileReply(m_session.GetLastResponse())) {
                m_pool->Log("Error in CFTPThread::Entry: FTPDelete " + item.path + "\n" + FailureText() +
                            wxString::Format("FTP response code : %li\n", m_session.GetLastResponse()));
                ReportUploadFailure(item, rc);
                return false;
            }
        }
        id = m_pool->RecordTransaction(TRANSACTION_FILE, item.path, item.target, item.size);
    }
    if (!RecordIsSafe(item))
        return false;
    if (!SendFile(item, item.path, prefetched))
        return false;
    m_pool->FileStored(id);
    return true;
}

bool CFTPThread::SendFile(const CUploadWorkItem& item, const wxString& path,
                          CTrafficLightCurlFeeder* prefetched)
{
    const wxString folderUrl = FolderUrl(item.target, true);
    CTrafficLightCurlFeeder streamed(m_pool, this, item, m_archive, ChunkLimit());
    CTrafficLightCurlFeeder& feeder = prefetched ? *prefetched : streamed;
    m_session.SetProgressInfo(item.path, item.fileNumber, m_pool->GetFileCount());
    m_session.SetCreationModes(m_pool->CreationModeOf(item.path), -1);
    const int rc =
        m_session.UploadFromFeeder(folderUrl + EscapeUrlPath(path), &feeder, this, item.size, true);
    if (rc == CURLE_OK) {
        m_sessionConnected = true;
        return CompleteOrReport(feeder, item);
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && m_pool->IsStopRequested())
        return false;
    const long response = m_session.GetLastResponse();
    m_pool->Log("Error in CFTPThread::Entry: PutFile " + path + "\n" + FailureText() +
                wxString::Format("FTP response code : %li\n", response));
    ReportUploadFailure(item, rc, path);
    return false;
}

// What is left of a file whose upload broke off is of no use to anyone, and
// a web server would serve it: it goes at once, not at the next run. A file
// that was there before this run is never in that place (it was kept aside,
// or the server only ever held the new one under a temporary name).
void CFTPThread::RemovePartialFile(const CUploadWorkItem& item, const wxString& path)
{
    if (m_pool->IsStopRequested())
        return;
    const bool known =
        path != item.path || m_pool->FolderWasMade(item.ParentFolder()) || m_pool->Replaced().Enabled();
    if (!known)
        return;
    const int rc = m_session.DeleteFile(FolderUrl(item.target, true), path, true);
    if (rc == CURLE_OK)
        m_pool->Log("Removed the incomplete upload " + path + "\n");
    else if (!IsMissingFileReply(m_session.GetLastResponse()))
        m_pool->Log("Unable to remove the incomplete upload " + path + "\n" + FailureText());
}

void CFTPThread::ReportUploadFailure(const CUploadWorkItem& item, int rc, const wxString& partialPath)
{
    ReportUploadFailure(item, rc, m_session.GetLastResponse(), m_session.RemoteErrorText(), partialPath);
}

void CFTPThread::ReportUploadFailure(const CUploadWorkItem& item, int rc, long response,
                                     const wxString& serverText, const wxString& partialPath)
{
    wxString text;
    if (response > 399)
        text = serverText;
    else if (rc == CURLE_SEND_ERROR)
        text = GetAccountRecord().protocol == PROTOCOL_FTP
                   ? wxGetTranslation("Perhaps the connection has failed, or the FTP server disk is full.")
                   : wxGetTranslation("Perhaps the connection has failed, or the SFTP server disk is full.");
    else
        text = TransferErrorText(rc);
    text = wxString::Format(wxGetTranslation("The file %s could not be uploaded."), item.path) + "\n" + text;
    // Removed before the report: the answer to it may stop the pool at once.
    if (!partialPath.empty())
        RemovePartialFile(item, partialPath);
    m_pool->ReportError(m_mode, rc, response, text, false, false);
}

bool CFTPThread::MissingFileReply() const
{
    return IsMissingFileReply(m_session.GetLastResponse());
}

void CFTPThread::RunJobItems()
{
    CUploadWorkItem item;
    while (m_pool->TakeNextItem(item)) {
        if (!m_pool->IsStopRequested() && m_pool->PassPauseGate()) {
            if (m_mode == POOL_DELETE)
                DeleteItem(item);
            else
                ChangePermissions(item);
        }
        m_pool->ItemFinished();
    }
}

bool CFTPThread::DeleteItem(const CUploadWorkItem& item)
{
    bool removed;
    if (!item.keptAside.empty()) {
        removed = UndoReplacement(item);
    } else {
        const wxString folderUrl = FolderUrl(item.target, true);
        int rc;
        if (item.IsFolder())
            rc = m_session.RemoveDirectory(folderUrl, item.path, true);
        else
            rc = m_session.DeleteFile(folderUrl, item.path, true);
        // Recorded but never created (a stop between the record and the
        // upload) is as good as removed; FTP's 550 may also be a refusal,
        // so the folder's listing decides.
        removed = rc == CURLE_OK || (MissingFileReply() && IsGone(item.target, item.path));
        if (!removed)
            m_pool->Log("Unable to remove " + item.path + "\n" + FailureText());
    }
    // Removal failures are not asked about: what could not be removed
    // stays, and the undo says so.
    if (removed)
        m_pool->ItemDone(m_mode, item.path, item.size);
    else
        m_pool->ItemFailed();
    return removed;
}

bool CFTPThread::IsGone(const CTarget& target, const wxString& path, int depth)
{
    wxString trimmed = path;
    if (trimmed.EndsWith("/"))
        trimmed.RemoveLast();
    if (trimmed.empty())
        return false;
    const size_t slash = trimmed.rfind('/');
    const wxString folder = slash == wxString::npos ? wxString() : trimmed.substr(0, slash + 1);
    const wxString name = trimmed.substr(slash == wxString::npos ? 0 : slash + 1);
    const wxString folderUrl = FolderUrl(target, true);
    if (m_session.DirectoryExists(folderUrl, EscapeUrlPath(folder), true) != CURLE_OK)
        return !folder.empty() && depth > 0 && IsGone(target, folder, depth - 1);
    std::set<wxString> names;
    if (!CReplacedFiles::ListingNames(m_session.GetBody(), names))
        return false;
    return names.count(name) == 0;
}

bool CFTPThread::ChangePermissions(const CUploadWorkItem& item)
{
    if (item.path.empty()) {
        m_pool->ItemDone(m_mode, item.path, 0);
        return true;
    }
    wxString permission;
    if (!m_pool->PermissionToSet(item, m_mode, permission) || item.modeAlreadySet) {
        m_pool->ItemDone(m_mode, item.path, 0);
        return true;
    }
    m_pool->Log("CHMOD " + wxString(item.custom ? "(custom) " : "") + permission + " " + item.path + "\n");
    const int rc =
        m_session.ChangePermissions(FolderUrl(item.target, false), item.path, ToAnsi(permission), true);
    if (rc != CURLE_OK) {
        m_pool->Log("Error in CFTPThread::ChangePermissions " + item.path + "\n" + FailureText());
        const long response = m_session.GetLastResponse();
        const wxString text = response > 399 ? m_session.RemoteErrorText() : TransferErrorText(rc);
        m_pool->ReportError(m_mode, rc, response, text, false, false);
        return false;
    }
    m_pool->ItemDone(m_mode, item.path, 0);
    return true;
}
