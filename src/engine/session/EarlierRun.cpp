/*
 * Places and identifies install journals. It builds the header that records product, version,
 * package identity and whether the package folder was created, and it matches an earlier run's
 * header against this package. LoadEarlierRun replays an earlier journal's transactions into the
 * installer's record, on the current target. EarlierRunQuestion words the choice for the user,
 * offering to continue only when IsSamePackage holds. JournalType decides remote or local
 * throughout, so the path, header and restored transactions agree.
 */
#include "engine/session/EarlierRun.h"

#include "core/Installer.h"
#include "package/PackageDescriptor.h"
#include "package/PackageFile.h"
#include "platform/Encoding.h"
#include "state/AccountRecord.h"
#include "state/Target.h"

#include <cstdio>
#include <ctime>
#include <set>
#include <wx/datetime.h>
#include <wx/intl.h>

int JournalType(const CInstaller& installer)
{
    return installer.IsRemote() ? TRANSACTION_REMOTE : TRANSACTION_LOCAL;
}

std::string JournalPathFor(const CInstaller& installer, std::string& why)
{
    // An empty folder is returned as it is, leaving why to Folder.
    const std::string folder = CInstallJournal::Folder(why);
    if (folder.empty())
        return folder;
    const int type = JournalType(installer);
    // Remote journals include the account's protocol in the identity their file name is built
    // from; local ones use PROTOCOL_LOCAL.
    const int protocol = type == TRANSACTION_REMOTE ? GetAccountRecord().protocol : PROTOCOL_LOCAL;
    const std::string name =
        CInstallJournal::FileName(CInstallJournal::Identity(CTarget(installer), type, protocol));
    // An empty file name means no digest could be made, so the reason is set here.
    if (name.empty()) {
        why = "no digest";
        return name;
    }
    return folder + "/" + name;
}

std::string PackageIdentity(const CInstaller& installer)
{
    const CPackageFile& package = installer.GetPackageFile();
    const CPackageDescriptor& descriptor = installer.GetDescriptor();
    std::string identity = "payload=" + std::to_string(package.GetPayloadLength()) +
                           " files=" + std::to_string(descriptor.GetItemCount()) +
                           " bytes=" + std::to_string(descriptor.GetTotalBytes());
    // Without the file, the identity lacks the descriptor part and so never equals one made with
    // it.
    FILE* file = fopen(package.GetPath().c_str(), "rb");
    if (!file)
        return identity;
    std::string section;
    const int32_t length = package.GetDescriptorLength();
    // A section of zero or negative length, or over 16 MiB (16 << 20 bytes), is not read; section
    // stays empty, and its digest is still appended.
    if (length > 0 && length <= (16 << 20) && fseek(file, package.GetDescriptorStart(), SEEK_SET) == 0) {
        section.resize(static_cast<size_t>(length));
        // Shrinks to the count fread returned, so a short read digests only the bytes read.
        section.resize(fread(&section[0], 1, section.size(), file));
    }
    fclose(file);
    return identity + " descriptor=" + JournalDigest(section);
}

CJournalHeader JournalHeaderFor(const CInstaller& installer)
{
    CJournalHeader header;
    header.product = installer.GetDescriptor().GetProductName();
    header.productVersion = installer.GetDescriptor().GetProductVersion();
    header.package = PackageIdentity(installer);
    header.type = JournalType(installer);
    header.workFolder = ToAnsi(installer.GetWorkFolderName());
    // Seconds since the epoch; EarlierRunQuestion formats it back as a date and time.
    header.started = static_cast<int64_t>(time(nullptr));
    wxString packageFolder = installer.GetPackageFolderName();
    // A trailing "/" is dropped before comparing, so "app/" and "app" both mark the package folder
    // as created; an empty package folder name never matches.
    for (const CCreatedItem& item : const_cast<CInstaller&>(installer).GetCreatedFolders()) {
        wxString path = item.path;
        if (path.EndsWith("/"))
            path.RemoveLast();
        header.packageFolderCreated =
            header.packageFolderCreated || (!packageFolder.empty() && path == packageFolder);
    }
    return header;
}

std::string JournalRoot(const CInstaller& installer)
{
    return CInstallJournal::Root(CTarget(installer), JournalType(installer));
}

bool IsSamePackage(const CInstaller& installer, const CJournalHeader& header)
{
    // PackageIdentity rereads the package file on each call.
    return header.type == JournalType(installer) &&
           header.product == installer.GetDescriptor().GetProductName() &&
           header.productVersion == installer.GetDescriptor().GetProductVersion() &&
           header.package == PackageIdentity(installer);
}

void LoadEarlierRun(CInstaller& installer, const CJournalContents& earlier, bool forContinue)
{
    const CTarget target(installer);
    const int type = JournalType(installer);
    std::set<size_t> sendAgain;
    // Indices in recheck are positions in earlier.transactions; only when continuing are those
    // transactions marked not done below.
    if (forContinue)
        sendAgain.insert(earlier.recheck.begin(), earlier.recheck.end());
    // The package folder is the installation's own: a later undo removes it.
    if (forContinue && earlier.header.packageFolderCreated && !installer.GetPackageFolderName().empty())
        installer.AddCreatedFolder(installer.GetPackageFolderName(), true);
    CTransactionManager& record = installer.GetTransactionManager();
    // Unlike the created-folder entry above, the record learns that the folder was made even when
    // the earlier run is only rolled back.
    if (earlier.header.packageFolderCreated)
        record.SetPackageFolderMade();
    for (size_t i = 0; i < earlier.transactions.size(); ++i) {
        CTransaction transaction = earlier.transactions[i];
        // Each restored transaction takes this installation's type and target, whatever the
        // journal held.
        transaction.type = type;
        transaction.target = target;
        if (sendAgain.count(i))
            transaction.done = false;
        record.Restore(transaction);
    }
}

wxString EarlierRunQuestion(const CInstaller& installer, const CJournalContents& earlier)
{
    const wxString started = wxDateTime(static_cast<time_t>(earlier.header.started)).Format("%Y-%m-%d %H:%M");
    const wxString product = FromAnsi(earlier.header.product) + " " + FromAnsi(earlier.header.productVersion);
    wxString text = wxString::Format(
        _("An earlier installation of %s into this folder did not finish (started %s)."), product, started);
    const wxString rollBack =
        _("Rolling it back removes what it created and puts back the files it replaced.");
    // A journal from another package offers only a rollback.
    if (!IsSamePackage(installer, earlier.header)) {
        return text + "\n" + _("It is another package than this one, so it cannot be continued.") + "\n\n" +
               rollBack + "\n\n" + _("Roll back the earlier installation?");
    }
    size_t sent = 0;
    // Only file transactions marked done count; folders and unfinished files are left out.
    for (const CTransaction& transaction : earlier.transactions)
        sent += transaction.kind == TRANSACTION_FILE && transaction.done ? 1 : 0;
    text += "\n" +
            wxString::Format(wxPLURAL("%d file of it had been sent.", "%d files of it had been sent.", sent),
                             static_cast<int>(sent));
    return text + "\n\n" + _("Continuing it skips the files already sent and sends the last of them again.") +
           "\n" + rollBack + "\n\n" + _("Continue the earlier installation?");
}
