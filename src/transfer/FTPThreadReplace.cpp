// The replace protocol on the server (steps and states in
// state/ReplaceProtocol.h): a file that may already be in its place, one an
// earlier attempt left on the way, and the undo of either.
//
// The new file goes up under its staging name in the private folder; only
// when it is complete is the file in its place renamed to its kept name and
// the new one renamed into its place. Over SFTP a rename cannot overwrite,
// and over FTP it may: the order also keeps every rename from landing on a
// file that is still wanted.
#include "transfer/FTPThread.h"

#include "platform/Encoding.h"
#include "platform/UrlEscaping.h"
#include "state/AccountRecord.h"
#include "state/ReplaceProtocol.h"
#include "transfer/FTPThreadPool.h"
#include "transfer/TrafficLightCurlFeeder.h"
#include "transfer/TransferErrorText.h"

#include <curl/curl.h>
#include <set>
#include <wx/intl.h>

namespace
{

// Neither the web server nor other accounts may read what was replaced: it
// may hold the site's secrets.
const int kPrivateFolderMode = 0700;

wxString FolderOfPath(const wxString& path)
{
    const size_t slash = path.rfind('/');
    return slash == wxString::npos ? wxString() : path.substr(0, slash);
}

} // namespace

bool CFTPThread::MakePrivateFolder(const CUploadWorkItem& item)
{
    CReplacedFiles& replaced = m_pool->Replaced();
    std::unique_lock<std::mutex> lock = replaced.LockPrivateFolder();
    if (replaced.PrivateFolderReady())
        return true;
    const wxString folderUrl = FolderUrl(item.target, true);
    const wxString folder = replaced.GetPrivateFolder() + "/";
    m_session.SetCreationModes(-1, kPrivateFolderMode);
    int rc = m_session.MakeDirectory(folderUrl, folder, true);
    // An earlier attempt of this installation made it already.
    if (rc != CURLE_OK && m_session.DirectoryExists(folderUrl, EscapeUrlPath(folder), true) == CURLE_OK) {
        m_pool->Log("The folder for replaced files " + folder + " is there already\n");
        rc = CURLE_OK;
    }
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
    // For web servers that run as the account and may read the folder.
    const std::string guard = kPrivateFolderGuard;
    rc = m_session.UploadBuffer(folderUrl + EscapeUrlPath(folder + kPrivateFolderGuardName), guard,
                                static_cast<int>(guard.size()), true, true);
    if (rc != CURLE_OK)
        m_pool->Log("Unable to place " + folder + kPrivateFolderGuardName + "\n" + FailureText());
    replaced.SetPrivateFolderReady();
    return true;
}

bool CFTPThread::ReplaceFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched)
{
    if (!MakePrivateFolder(item))
        return false;
    wxString staging;
    wxString kept;
    m_pool->Replaced().NextNames(staging, kept);
    const size_t id = m_pool->RecordReplacement(item.path, item.target, item.size, staging, kept);
    if (!RecordIsSafe(item))
        return false;
    return SendAndPlace(item, prefetched, staging, kept, id);
}

// Steps 2 to 5, from a state in which nothing is at kept.
bool CFTPThread::SendAndPlace(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched,
                              const wxString& staging, const wxString& kept, size_t id)
{
    if (!SendFile(item, staging, prefetched))
        return false;
    // The owner's file moves only once the record that names its kept place
    // is on the disk.
    m_pool->WaitRecordDurable();
    const wxString folderUrl = FolderUrl(item.target, true);
    const int rc = m_session.RenameFile(folderUrl, item.path, kept, true);
    if (rc == CURLE_OK) {
        m_pool->Log("Kept " + item.path + " as " + kept + "\n");
        return PlaceStaging(item, staging, kept, id, true);
    }
    const long response = m_session.GetLastResponse();
    const wxString serverText = m_session.RemoteErrorText();
    if (MissingFileReply() && PlaceIsEmpty(item.target, item.path)) {
        m_pool->MarkPlaceEmpty(id);
        if (!RecordIsSafe(item))
            return false;
        return PlaceStaging(item, staging, kept, id, false);
    }
    m_pool->Log("Error in CFTPThread::Entry: unable to move " + item.path + " aside\n" + FailureText());
    ReportUploadFailure(item, rc, response, serverText, staging);
    return false;
}

// Step 4. turnBack: the owner's file was kept by this very attempt and goes
// back to its place when the new one cannot take it.
bool CFTPThread::PlaceStaging(const CUploadWorkItem& item, const wxString& staging, const wxString& kept,
                              size_t id, bool turnBack)
{
    const wxString folderUrl = FolderUrl(item.target, true);
    const int rc = m_session.RenameFile(folderUrl, staging, item.path, true);
    if (rc == CURLE_OK) {
        m_pool->FileStored(id);
        return true;
    }
    const long response = m_session.GetLastResponse();
    const wxString serverText = m_session.RemoteErrorText();
    m_pool->Log("Error in CFTPThread::Entry: unable to rename " + staging + " to " + item.path + "\n" +
                FailureText());
    if (turnBack && m_session.RenameFile(folderUrl, kept, item.path, true) == CURLE_OK) {
        m_pool->Log("Put back " + item.path + "\n");
        ReportUploadFailure(item, rc, response, serverText, staging);
        return false;
    }
    // The record and the private folder tell the undo or the next attempt
    // where things stand.
    ReportUploadFailure(item, rc, response, serverText, wxString());
    return false;
}

bool CFTPThread::PassFile(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched)
{
    if (prefetched)
        return CompleteOrReport(*prefetched, item);
    CTrafficLightCurlFeeder feeder(m_pool, this, item, m_archive, 8192);
    feeder.ReadPastOnly();
    return CompleteOrReport(feeder, item);
}

bool CFTPThread::ResumeReplacement(const CUploadWorkItem& item, CTrafficLightCurlFeeder* prefetched,
                                   const CTransaction& earlier, size_t id)
{
    CReplacedFiles& replaced = m_pool->Replaced();
    const wxString privateFolder = FolderOfPath(earlier.keptAside);
    if (!ReadWitnesses(item.target, privateFolder)) {
        m_pool->Log("Unable to read the folder for replaced files " + privateFolder +
                    ": nothing is done to " + item.path + "\n" + FailureText());
        ReportUploadFailure(item, m_session.GetLastResult());
        return false;
    }
    const bool stagingExists = !earlier.staging.empty() && replaced.Held(earlier.staging);
    const EReplaceState state =
        ReplaceStateOf(stagingExists, replaced.Held(earlier.keptAside), earlier.placeWasEmpty);
    switch (ContinueActionFor(state)) {
    case EReplaceAction::DONE:
        m_pool->Log("In place already: " + item.path + "\n");
        if (!PassFile(item, prefetched))
            return false;
        m_pool->FileStored(id);
        return true;
    case EReplaceAction::PLACE_STAGING:
        if (!PassFile(item, prefetched))
            return false;
        return PlaceStaging(item, earlier.staging, earlier.keptAside, id, false);
    default:
        break;
    }
    if (!MakePrivateFolder(item))
        return false;
    // A record of an older version names no staging file: the file starts
    // afresh under new names.
    if (earlier.staging.empty() || FolderOfPath(earlier.staging) != FolderOfPath(earlier.keptAside))
        return ReplaceFile(item, prefetched);
    return SendAndPlace(item, prefetched, earlier.staging, earlier.keptAside, id);
}

bool CFTPThread::ReadWitnesses(const CTarget& target, const wxString& privateFolder)
{
    CReplacedFiles& replaced = m_pool->Replaced();
    std::unique_lock<std::mutex> lock = replaced.LockWitnesses();
    if (replaced.WitnessesRead(privateFolder))
        return true;
    std::set<wxString> names;
    const wxString folderUrl = FolderUrl(target, true);
    if (m_session.DirectoryExists(folderUrl, EscapeUrlPath(privateFolder + "/"), true) == CURLE_OK) {
        if (!CReplacedFiles::ListingNames(m_session.GetBody(), names))
            return false;
    } else if (!IsGone(target, privateFolder)) {
        return false;
    }
    replaced.SetWitnesses(privateFolder, std::move(names));
    return true;
}

bool CFTPThread::PlaceIsEmpty(const CTarget& target, const wxString& path)
{
    // SFTP's "no such file" is an answer about path itself.
    if (GetAccountRecord().protocol != PROTOCOL_FTP)
        return true;
    return IsGone(target, path);
}

bool CFTPThread::UndoReplacement(const CUploadWorkItem& item)
{
    CReplacedFiles& replaced = m_pool->Replaced();
    const wxString folderUrl = FolderUrl(item.target, true);
    const wxString privateFolder = FolderOfPath(item.keptAside);
    if (!ReadWitnesses(item.target, privateFolder)) {
        m_pool->Log("Unable to read the folder for replaced files " + privateFolder + ": " + item.path +
                    " stays as it is\n" + FailureText());
        return false;
    }
    const bool stagingExists = !item.staging.empty() && replaced.Held(item.staging);
    const EReplaceState state =
        ReplaceStateOf(stagingExists, replaced.Held(item.keptAside), item.placeWasEmpty);
    auto removeStaging = [&] {
        if (stagingExists && m_session.DeleteFile(folderUrl, item.staging, true) != CURLE_OK)
            m_pool->Log("Unable to remove " + item.staging + "\n" + FailureText());
    };
    switch (UndoActionFor(state)) {
    case EReplaceAction::NOTHING:
        return true;
    case EReplaceAction::REMOVE_STAGING:
        removeStaging();
        return true;
    case EReplaceAction::RESTORE_KEPT:
        if (m_session.RenameFile(folderUrl, item.keptAside, item.path, true) != CURLE_OK) {
            m_pool->Log("Unable to return " + item.path + " to its place: it is in " + item.keptAside + "\n" +
                        FailureText());
            return false;
        }
        removeStaging();
        m_pool->Log("Put back " + item.path + "\n");
        return true;
    case EReplaceAction::SWAP_BACK: {
        // The new file goes aside first: until the kept one is back, the
        // place never holds anything but one of the two.
        const wxString aside = SetAsideName(item.keptAside);
        const bool moved = m_session.RenameFile(folderUrl, item.path, aside, true) == CURLE_OK;
        if (!moved && !(MissingFileReply() && PlaceIsEmpty(item.target, item.path))) {
            m_pool->Log("Unable to move " + item.path + " aside to put back the file it replaced\n" +
                        FailureText());
            return false;
        }
        if (m_session.RenameFile(folderUrl, item.keptAside, item.path, true) != CURLE_OK) {
            m_pool->Log("Unable to return " + item.path + " to its place: it is in " + item.keptAside + "\n" +
                        FailureText());
            if (moved && m_session.RenameFile(folderUrl, aside, item.path, true) != CURLE_OK)
                m_pool->Log("The new " + item.path + " is in " + aside + "\n");
            return false;
        }
        if (moved && m_session.DeleteFile(folderUrl, aside, true) != CURLE_OK)
            m_pool->Log("Unable to remove " + aside + "\n" + FailureText());
        m_pool->Log("Put back " + item.path + "\n");
        return true;
    }
    case EReplaceAction::REMOVE_PLACED:
        if (m_session.DeleteFile(folderUrl, item.path, true) == CURLE_OK ||
            (MissingFileReply() && IsGone(item.target, item.path)))
            return true;
        m_pool->Log("Unable to remove " + item.path + "\n" + FailureText());
        return false;
    default:
        return false;
    }
}
