/*
 * Keeps an on-disk, line-based journal of one installation's transactions, and reads such journals
 * back so that a later run can continue or undo the installation. CInstallJournal receives
 * observer calls from the transaction record and formats each as escaped text lines. Under m_lock
 * it buffers those lines in m_buffer and writes them to m_fd; a full rewrite goes through a
 * temporary file that is renamed into place. A flusher thread, started only for a positive sync
 * interval, runs fdatasync on a copy of the descriptor and advances m_durable, which WaitDurable,
 * Sync and Commit also use to release waiters. Once Fail or Remove sets m_failed and closes the
 * file, no later call writes anything; the static helpers find the journal folder, name the file
 * by a digest of the target identity and parse a file back.
 */
#include "state/InstallJournal.h"

#include "platform/Encoding.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char kMagic[] = "tessaly-journal 2";
const char kMagicVersion1[] = "tessaly-journal 1";
// Work folder names are this prefix followed by exactly 12 decimal digits; a header naming
// anything else makes the journal unusable.
const char kWorkFolderPrefix[] = "kdr-work-dir-";
// Done files sent again when an installation continues: the upload
// connections' files of the last moments, which the server may have lost
// with the same crash.
const size_t kRecheck = 16;
// A journal of WordPress is some 300 KB; anything near this is not ours.
const off_t kMaxJournalBytes = off_t(256) << 20;

// Loops over partial writes and retries EINTR; any other error, or a write of zero bytes, returns
// false and leaves errno for the caller's message.
bool WriteAll(int fd, const std::string& data)
{
    size_t offset = 0;
    while (offset < data.size()) {
        const ssize_t written = write(fd, data.data() + offset, data.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        offset += static_cast<size_t>(written);
    }
    return true;
}

// A folder only this user may use: created 0700 when missing, never a link,
// owned by this user, and closed to others (tightened when it is ours).
bool PrivateFolder(const std::string& path, std::string& why)
{
    // EEXIST is accepted because whatever exists at the path is checked below.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    // lstat rather than stat, so a symbolic link at the path fails as not a folder instead of
    // being followed.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        why = path + " belongs to another user";
        return false;
    }
    // Group and other permission bits are cleared only on a folder already shown to be ours; if
    // chmod fails, the folder is refused.
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        why = path + " is open to other users";
        return false;
    }
    return true;
}

// Accepts only plain decimal digits (no sign, no spaces), at most 19 of them, within [low, high],
// and leaves value untouched on failure. Example: with range 1..2, "2" gives 2, while "3" and "2x"
// fail.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    int64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Overflow test before multiplying: result * 10 + digit stays within INT64_MAX exactly
        // when result <= (INT64_MAX - digit) / 10.
        if (result > (INT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    if (result < low || result > high)
        return false;
    value = result;
    return true;
}

// Splits at each single space and always returns at least one field; two adjacent spaces give an
// empty field, and a trailing space gives an empty last field. Escaped journal text never holds a
// space, so the field count alone tells a line's shape.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t space = line.find(' ', start);
        if (space == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

// A path of the record must stay below root: no "..", "." or empty pieces,
// nothing absolute unless root is (local installations).
bool StaysInside(const std::string& path, const std::string& root)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::string inner = path;
    if (!root.empty()) {
        // With a root, the path must start with it. Example with root "pkg": "pkg/a/b" leaves
        // "a/b" to check, "pkg" itself is accepted, and "pkgx/a" fails because its remainder does
        // not start with a slash.
        if (path.compare(0, root.size(), root) != 0)
            return false;
        inner = path.substr(root.size());
        if (inner.empty())
            return true;
        // A root that ends in '/' (a local folder with no package name) already supplies the
        // separator, so the remainder starts directly with a name.
        if (root.back() != '/') {
            if (inner[0] != '/')
                return false;
            inner.erase(0, 1);
        }
    } else if (path[0] == '/') {
        // Without a root, an absolute path is refused.
        return false;
    }
    if (inner.empty())
        return true;
    // One slash may end a folder's path; a piece left empty by it may not.
    if (inner.back() == '/')
        inner.pop_back();
    if (inner.empty())
        return false;
    // Each slash-separated piece is checked, so "a//b", "./a" and "a/../b" all fail.
    size_t begin = 0;
    for (;;) {
        const size_t slash = inner.find('/', begin);
        const std::string piece =
            inner.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        begin = slash + 1;
    }
}

bool IsJournalWorkFolder(const std::string& name)
{
    const size_t prefix = sizeof(kWorkFolderPrefix) - 1;
    if (name.size() != prefix + 12 || name.compare(0, prefix, kWorkFolderPrefix) != 0)
        return false;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

// A staging or kept name of the replace protocol: one name directly in the
// run's private folder.
bool IsPrivateName(const std::string& path, const std::string& privateFolder)
{
    // The name must follow the folder and one slash, and must not be empty. Example: folder
    // "pkg/w/kept" accepts "pkg/w/kept/x1" but refuses "pkg/w/kept/a/b", "pkg/w/kept/" and
    // "pkg/w/keptx".
    if (path.size() <= privateFolder.size() + 1 ||
        path.compare(0, privateFolder.size(), privateFolder) != 0 || path[privateFolder.size()] != '/')
        return false;
    const std::string name = path.substr(privateFolder.size() + 1);
    return name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

// Example: root "pkg" and work folder W give "pkg/W/kept"; a root already ending in '/' gets no
// second slash, and an empty root gives "W/kept".
std::string JournalPrivateFolder(const std::string& root, const std::string& workFolder)
{
    std::string folder = root;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + workFolder + "/kept";
}

// Bytes from 0x21 to 0x7E other than '%' pass unchanged; every other byte, including space and
// '%', becomes '%' plus two upper-case hex digits, so "a b%" becomes "a%20b%25". The result never
// holds a space or a newline, which the line and field splitting rely on.
std::string EscapeJournalText(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f && byte != '%') {
            out += c;
            continue;
        }
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// Reverses EscapeJournalText: only upper-case hex digits are accepted after '%', any raw byte the
// escaper would have encoded is refused, and out is assigned only on success.
bool UnescapeJournalText(const std::string& text, std::string& out)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
        if (byte != '%') {
            result += text[i];
            continue;
        }
        // A '%' followed by fewer than two characters, such as a trailing "%4", fails here.
        if (i + 2 >= text.size())
            return false;
        const int high = digit(text[i + 1]);
        const int low = digit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    out = result;
    return true;
}

CInstallJournal::CInstallJournal(const std::string& path, const CJournalHeader& header, const CTarget& target,
                                 CLogSink log, int64_t syncIntervalMs)
    : m_path(path), m_header(header), m_target(target), m_log(std::move(log)),
      m_syncIntervalMs(syncIntervalMs)
{
    // Without a positive interval no thread exists, and the file reaches the disk only through
    // Sync, Commit and the destructor.
    if (m_syncIntervalMs > 0)
        m_flusher = std::thread([this] { FlushLoop(); });
}

CInstallJournal::~CInstallJournal()
{
    // The flusher is stopped first, because it takes m_lock itself and must not be joined while
    // this thread holds the lock; then the buffered lines are written and flushed once.
    StopFlusher();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd < 0)
        return;
    WriteBuffer();
    if (m_dirty)
        fdatasync(m_fd);
    close(m_fd);
    m_fd = -1;
}

// Uses XDG_STATE_HOME only when it is absolute, otherwise HOME/.local/state, creating intermediate
// folders 0700 when missing. Only the two innermost folders go through PrivateFolder's owner and
// permission checks; any failure returns empty with why set.
std::string CInstallJournal::Folder(std::string& why)
{
    std::string base;
    const char* state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            why = "HOME is not set";
            return std::string();
        }
        base = std::string(home) + "/.local";
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + base + ": " + strerror(errno);
            return std::string();
        }
        base += "/state";
    }
    // Trailing slashes are dropped so the joined paths get no doubled slash; for example "/s//"
    // becomes "/s".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + base + ": " + strerror(errno);
        return std::string();
    }
    const std::string tessaly = base + "/tessaly";
    const std::string journals = tessaly + "/journals";
    if (!PrivateFolder(tessaly, why) || !PrivateFolder(journals, why))
        return std::string();
    return journals;
}

// Fields are joined by newlines so adjacent values cannot run together, and the package folder
// name ends both forms; a local target gives "local\n<folder>\n<package>". FileName hashes this
// text, so any change to it names a different journal file for the same target.
std::string CInstallJournal::Identity(const CTarget& target, int type, int protocol)
{
    std::string identity;
    if (type == TRANSACTION_LOCAL) {
        identity = "local\n" + ToAnsi(target.GetLocalFolder());
    } else {
        identity = "remote\n" + std::to_string(protocol) + "\n" + ToAnsi(target.GetHost()) + "\n" +
                   std::to_string(target.GetPort()) + "\n" + ToAnsi(target.GetUserName()) + "\n" +
                   ToAnsi(target.GetRemoteFolder());
    }
    return identity + "\n" + ToAnsi(target.GetPackageFolderName());
}

std::string JournalDigest(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    return LowerHex(digest, length);
}

std::string CInstallJournal::FileName(const std::string& identity)
{
    // An empty digest, from the hash call failing, gives an empty name rather than ".journal".
    const std::string digest = JournalDigest(identity);
    return digest.empty() ? digest : digest + ".journal";
}

// Example: local folder "/srv/site" with package "p" gives "/srv/site/p", and "/srv/site/" with no
// package gives "/srv/site/"; a remote target or an empty local folder gives just the package
// name.
std::string CInstallJournal::Root(const CTarget& target, int type)
{
    const std::string package = ToAnsi(target.GetPackageFolderName());
    if (type != TRANSACTION_LOCAL)
        return package;
    std::string folder = ToAnsi(target.GetLocalFolder());
    if (folder.empty())
        return package;
    if (folder.back() != '/')
        folder += '/';
    return package.empty() ? folder : folder + package;
}

bool CInstallJournal::Matches(const CTransaction& transaction) const
{
    // Asked for every item: the texts are compared as they are. The
    // protocol is the process's; every transaction of a run shares it.
    if (transaction.type != m_header.type)
        return false;
    const CTarget& other = transaction.target;
    if (other.GetPackageFolderName() != m_target.GetPackageFolderName())
        return false;
    // Local targets compare only the local folder; remote ones compare host, port, user name and
    // remote folder, the fields of Identity other than the protocol.
    if (m_header.type == TRANSACTION_LOCAL)
        return other.GetLocalFolder() == m_target.GetLocalFolder();
    return other.GetHost() == m_target.GetHost() && other.GetPort() == m_target.GetPort() &&
           other.GetUserName() == m_target.GetUserName() &&
           other.GetRemoteFolder() == m_target.GetRemoteFolder();
}

// The keys appear in the order Read's keys array expects, so reordering either side breaks
// reading; type and start time are plain decimals, and the other values are escaped.
std::string CInstallJournal::HeaderText() const
{
    return std::string(kMagic) + "\nproduct " + EscapeJournalText(m_header.product) + "\nversion " +
           EscapeJournalText(m_header.productVersion) + "\npackage " + EscapeJournalText(m_header.package) +
           "\ntype " + std::to_string(m_header.type) + "\nwork-folder " +
           EscapeJournalText(m_header.workFolder) + "\nstarted " + std::to_string(m_header.started) + "\n";
}

void CInstallJournal::OnRecordRewritten(const std::vector<CTransaction>& record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_failed)
        return;
    // The whole file anew under a temporary name, then put in place: a
    // crash meanwhile leaves the previous journal whole.
    std::string text = HeaderText();
    // The created and commit flags are written again so that a rewrite does not lose them.
    if (m_header.packageFolderCreated)
        text += "created package-folder\n";
    if (m_committed)
        text += "commit\n";
    bool any = false;
    // m_written is rebuilt for the new record, so later done and absent calls accept only the
    // indexes written here.
    m_written.assign(record.size(), false);
    for (size_t index = 0; index < record.size(); ++index) {
        const CTransaction& transaction = record[index];
        if (!Matches(transaction))
            continue;
        any = true;
        m_written[index] = true;
        text += AddLine(index, transaction, ToAnsi(transaction.path));
        if (transaction.placeWasEmpty)
            text += "absent " + std::to_string(index) + "\n";
        if (transaction.done)
            text += "done " + std::to_string(index) + "\n";
    }
    text += "sync\n";
    // Nothing of this installation was changed yet: no file until
    // something will be (a run that changes nothing leaves none).
    if (!any && !m_committed && !m_changesBegun && m_fd < 0)
        return;
    // WriteWhole discards m_buffer, whose lines this full text already covers.
    WriteWhole(text);
}

// Creates a header-only file the first time something is recorded. It returns true at once when
// the file is already open, and false after a failure so that callers skip their line.
bool CInstallJournal::EnsureFile()
{
    if (m_fd >= 0)
        return true;
    if (m_failed)
        return false;
    std::string text = HeaderText();
    if (m_header.packageFolderCreated)
        text += "created package-folder\n";
    return WriteWhole(text + "sync\n");
}

void CInstallJournal::OnChangesBegin()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // m_changesBegun lets Commit tell a run that changed nothing from one whose journal failed to
    // open, and keeps OnRecordRewritten from skipping the file.
    m_changesBegun = true;
    EnsureFile();
}

void CInstallJournal::OnPackageFolderCreated()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_header.packageFolderCreated)
        return;
    // The flag is set first, so a file created by EnsureFile here already carries the line, and
    // any later rewrite keeps it.
    m_header.packageFolderCreated = true;
    if (EnsureFile())
        Append("created package-folder\n", true);
}

bool CInstallJournal::WriteWhole(const std::string& text)
{
    // A temporary left by an earlier crash is removed first; O_EXCL and O_NOFOLLOW then refuse
    // anything placed at that name in between, and the new file is created 0600.
    const std::string temporary = m_path + ".new";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail("cannot create " + temporary + ": " + strerror(errno));
        return false;
    }
    // Flushed before it replaces the previous journal, unless flushing is
    // left to Sync (see the constructor).
    const bool flush = m_syncIntervalMs > 0;
    if (!WriteAll(fd, text) || (flush && fdatasync(fd) != 0) ||
        rename(temporary.c_str(), m_path.c_str()) != 0) {
        // On failure, Fail also closes the previous descriptor, so nothing more is written.
        Fail("cannot write " + m_path + ": " + strerror(errno));
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    const size_t slash = m_path.rfind('/');
    // With a flusher, the containing folder is synced as well so that the rename itself survives a
    // power cut.
    if (flush && slash != std::string::npos) {
        const int folder = open(m_path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    // After the rename, the temporary's descriptor refers to the journal and becomes the append
    // descriptor; the previous one is closed.
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    m_buffer.clear();
    m_dirty = false;
    return true;
}

// Example: index 3, a 1024-byte file at "p/a b" gives "add 3 1 1024 p/a%20b"; a replacement
// appends its staging and kept names, making seven fields.
std::string CInstallJournal::AddLine(size_t index, const CTransaction& transaction,
                                     const std::string& narrowPath) const
{
    std::string line;
    line.reserve(narrowPath.size() + 32);
    line += "add ";
    line += std::to_string(index);
    line += ' ';
    // '1' for a file and '0' for anything else, the only two kinds Read accepts.
    line += static_cast<char>('0' + (transaction.kind == TRANSACTION_FILE ? 1 : 0));
    line += ' ';
    line += std::to_string(transaction.size);
    line += ' ';
    line += EscapeJournalText(narrowPath);
    // One line, so that a cut tail never leaves a replacement looking like
    // a file whose place was empty.
    if (transaction.IsReplacement()) {
        line += ' ';
        line += EscapeJournalText(ToAnsi(transaction.staging));
        line += ' ';
        line += EscapeJournalText(ToAnsi(transaction.keptAside));
    }
    line += '\n';
    return line;
}

void CInstallJournal::OnTransactionAdded(size_t index, const CTransaction& transaction,
                                         const std::string& narrowPath)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Transactions of other targets are skipped before the file is made, so they never cause one.
    if (!Matches(transaction) || !EnsureFile())
        return;
    // m_written grows to cover the index, and only this entry is marked.
    if (m_written.size() <= index)
        m_written.resize(index + 1, false);
    m_written[index] = true;
    // Written at once, so the line reaches the kernel before the caller performs the step.
    Append(AddLine(index, transaction, narrowPath), true);
}

void CInstallJournal::OnTransactionDone(size_t index, bool urgent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Lines for indexes never written are dropped, so the reader never meets a done or absent line
    // for an unknown index, which would end its parsing.
    if (m_fd < 0 || index >= m_written.size() || !m_written[index])
        return;
    Append("done " + std::to_string(index) + "\n", urgent);
}

void CInstallJournal::OnPlaceEmpty(size_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Same rule as for done lines; absent is always written at once.
    if (m_fd < 0 || index >= m_written.size() || !m_written[index])
        return;
    Append("absent " + std::to_string(index) + "\n", true);
}

// Becomes false once Fail or Remove has run.
bool CInstallJournal::Healthy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_failed;
}

// wanted is the count of lines appended so far; the caller blocks until a flush covers at least
// that many, or writing fails or stops. With no flusher, no file, or those lines already durable,
// it returns at once.
void CInstallJournal::WaitDurable()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_syncIntervalMs <= 0 || m_fd < 0)
        return;
    const uint64_t wanted = m_appended;
    if (m_durable >= wanted)
        return;
    m_urgent = true;
    m_wake.notify_all();
    m_durableChanged.wait(lock, [&] { return m_durable >= wanted || m_failed || m_stopping; });
}

// Every call adds one to m_appended, the unit durability is measured in; lines otherwise wait
// until the buffer reaches 4096 bytes or a writeNow call arrives.
void CInstallJournal::Append(const std::string& line, bool writeNow)
{
    m_buffer += line;
    m_dirty = true;
    ++m_appended;
    // The file is written before the item is made; a small buffer of "done"
    // lines waits for the next write.
    if (writeNow || m_buffer.size() >= 4096)
        WriteBuffer();
}

// On failure the buffer keeps its text, but Fail has closed the file, so that text is never
// written.
void CInstallJournal::WriteBuffer()
{
    if (m_fd < 0 || m_buffer.empty())
        return;
    if (!WriteAll(m_fd, m_buffer)) {
        Fail("cannot write " + m_path + ": " + strerror(errno));
        return;
    }
    m_buffer.clear();
}

// Wakes every interval, or at once for WaitDurable or stopping; it holds m_lock except around
// fdatasync.
void CInstallJournal::FlushLoop()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_syncIntervalMs),
                        [this] { return m_stopping || m_urgent; });
        m_urgent = false;
        if (m_stopping)
            return;
        // With nothing unflushed or no file, every appended line counts as durable so that waiters
        // are released.
        if (!m_dirty || m_fd < 0) {
            m_durable = m_appended;
            m_durableChanged.notify_all();
            continue;
        }
        WriteBuffer();
        if (m_fd < 0)
            continue;
        // covered is read before unlocking, so lines appended during the flush are not counted as
        // durable.
        const uint64_t covered = m_appended;
        // The flush runs without the lock: writers go on meanwhile, and a
        // file replaced or removed meanwhile is flushed through its copy.
        const int fd = dup(m_fd);
        m_dirty = false;
        lock.unlock();
        const bool flushed = fd >= 0 && fdatasync(fd) == 0;
        // errno is saved before close can change it.
        const int error = errno;
        if (fd >= 0)
            close(fd);
        lock.lock();
        if (!flushed) {
            Fail("cannot flush " + m_path + ": " + strerror(error));
            continue;
        }
        if (covered > m_durable)
            m_durable = covered;
        m_durableChanged.notify_all();
        // The sync marker is only buffered for the next write and does not set m_dirty, so on its
        // own it never triggers another flush.
        m_buffer += "sync\n";
    }
}

// m_stopping is set under the lock so neither wait can miss it, and join happens only while the
// thread is joinable, so a second call (Remove, then the destructor) does nothing.
void CInstallJournal::StopFlusher()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_durableChanged.notify_all();
    if (m_flusher.joinable())
        m_flusher.join();
}

// Flushes only when something was written since the last flush. Afterwards every appended line
// counts as durable, and a sync marker is written at once without being counted in m_appended.
void CInstallJournal::Sync()
{
    std::lock_guard<std::mutex> guard(m_lock);
    WriteBuffer();
    if (m_fd < 0 || !m_dirty)
        return;
    if (fdatasync(m_fd) != 0) {
        Fail("cannot flush " + m_path + ": " + strerror(errno));
        return;
    }
    m_dirty = false;
    m_durable = m_appended;
    m_durableChanged.notify_all();
    m_buffer = "sync\n";
    WriteBuffer();
}

bool CInstallJournal::Commit()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A run that changed nothing has nothing to commit.
    if (m_fd < 0 && !m_failed && !m_changesBegun)
        return true;
    // A journal that failed, or was never opened although changes had begun, cannot record the
    // commit, so the result is false.
    if (m_fd < 0)
        return false;
    // m_committed keeps the commit line in any later rewrite.
    m_committed = true;
    m_buffer += "commit\n";
    WriteBuffer();
    if (m_fd < 0)
        return false;
    // Flushed here whatever the interval, so true means the line is on the disk; ++m_appended
    // counts the commit line itself.
    if (fdatasync(m_fd) != 0) {
        Fail("cannot flush " + m_path + ": " + strerror(errno));
        return false;
    }
    m_dirty = false;
    m_durable = ++m_appended;
    m_durableChanged.notify_all();
    return true;
}

void CInstallJournal::Remove()
{
    // The flusher is stopped before the lock is taken, as in the destructor; m_failed then makes
    // every later observer call write nothing.
    StopFlusher();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_failed = true;
    m_buffer.clear();
    // A file that is already gone is not reported.
    if (unlink(m_path.c_str()) != 0 && errno != ENOENT && m_log)
        m_log("Unable to remove the install journal " + m_path + ": " + strerror(errno) + "\n");
}

bool CInstallJournal::Failed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed;
}

// Called with m_lock held. Only the first failure is logged; closing m_fd is what stops every
// writer, and the notification releases WaitDurable callers.
void CInstallJournal::Fail(const std::string& what)
{
    if (m_failed)
        return;
    m_failed = true;
    m_durableChanged.notify_all();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (m_log)
        m_log("The install journal stops: " + what + "\n");
}

std::string CInstallJournal::WorkFolderOf(const std::string& path)
{
    // Looks only at a single read of up to 4096 bytes, which must start with either magic line;
    // the name is returned only when it fits the work folder pattern.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    close(fd);
    if (got <= 0)
        return std::string();
    const std::string head(buffer, static_cast<size_t>(got));
    const std::string key = "\nwork-folder ";
    if (head.compare(0, sizeof(kMagic) - 1, kMagic) != 0 &&
        head.compare(0, sizeof(kMagicVersion1) - 1, kMagicVersion1) != 0)
        return std::string();
    const size_t at = head.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t end = head.find('\n', at + key.size());
    if (end == std::string::npos)
        return std::string();
    const std::string name = head.substr(at + key.size(), end - at - key.size());
    return IsJournalWorkFolder(name) ? name : std::string();
}

bool CInstallJournal::Read(const std::string& path, const std::string& root, CJournalContents& contents,
                           std::string& why)
{
    // O_NOFOLLOW makes a symbolic link fail to open; the checks below use the opened descriptor,
    // so they apply to the file actually read.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "there is none" : std::string("cannot open it: ") + strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        info.st_size > kMaxJournalBytes) {
        close(fd);
        why = "not a journal file of this user";
        return false;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
        // Reading also stops just past the size limit, in case the file grew after fstat.
        if (data.size() > static_cast<size_t>(kMaxJournalBytes))
            break;
    }
    close(fd);

    // Only complete lines count.
    std::vector<std::string> lines;
    // Example: data "a\nb" gives lines {"a"} and ends with start 2 of size 3, so cut is true and
    // "b" is ignored.
    size_t start = 0;
    for (;;) {
        const size_t end = data.find('\n', start);
        if (end == std::string::npos)
            break;
        lines.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    const bool cut = start != data.size();

    CJournalContents read;
    const char* keys[] = {"product", "version", "package", "type", "work-folder", "started"};
    // The magic line and all six header lines must be complete lines.
    if (lines.size() < 7 || (lines[0] != kMagic && lines[0] != kMagicVersion1)) {
        why = "its header is missing or damaged";
        return false;
    }
    std::string values[6];
    for (int i = 0; i < 6; ++i) {
        const std::string& line = lines[i + 1];
        const std::string key = keys[i];
        // Each header line must start with its key and a space; a bare key with no space is also
        // accepted, as an empty value.
        if (line.compare(0, key.size() + 1, key + " ") != 0 ||
            !UnescapeJournalText(line.substr(key.size() + 1), values[i])) {
            if (line != key) {
                why = "its header is damaged";
                return false;
            }
            values[i].clear();
        }
    }
    int64_t type = 0;
    int64_t started = 0;
    // Type must be 1 or 2, the start time must lie between 0 and INT64_MAX / 2, and the work
    // folder must fit the pattern; otherwise the journal is refused.
    if (!ParseNumber(values[3], 1, 2, type) || !ParseNumber(values[5], 0, INT64_MAX / 2, started) ||
        !IsJournalWorkFolder(values[4])) {
        why = "its header is damaged";
        return false;
    }
    read.header.product = values[0];
    read.header.productVersion = values[1];
    read.header.package = values[2];
    read.header.type = static_cast<int>(type);
    read.header.workFolder = values[4];
    read.header.started = started;
    const std::string privateFolder = JournalPrivateFolder(root, read.header.workFolder);
    auto refusePrivate = [&](const std::string& name) {
        why = "a name in it lies outside its work folder's private folder: " + EscapeJournalText(name);
        return false;
    };

    // The record's index -> position in read.transactions.
    std::map<int64_t, size_t> positions;
    // Positions of file transactions, in the order of their first done line; recheck is taken from
    // its end.
    std::vector<size_t> doneOrder;
    size_t line = 7;
    // An event line that cannot be parsed stops the loop, and the lines from there on count as a
    // damaged tail. A path leaving root, or a name outside the private folder, instead refuses the
    // whole journal.
    for (; line < lines.size(); ++line) {
        const std::vector<std::string> fields = SplitFields(lines[line]);
        const std::string& verb = fields[0];
        if (verb == "sync" && fields.size() == 1)
            continue;
        if (verb == "created" && fields.size() == 2 && fields[1] == "package-folder") {
            read.header.packageFolderCreated = true;
            continue;
        }
        if (verb == "commit" && fields.size() == 1) {
            read.committed = true;
            continue;
        }
        int64_t index = 0;
        // Every verb other than sync, created and commit needs an index from 0 to INT32_MAX as its
        // second field.
        if (fields.size() < 2 || !ParseNumber(fields[1], 0, INT32_MAX, index))
            break;
        if (verb == "add" && (fields.size() == 5 || fields.size() == 7)) {
            int64_t kind = 0;
            int64_t size = 0;
            std::string itemPath;
            std::string staging;
            std::string kept;
            // A repeated index for add ends parsing, as does a kind other than 0 or 1 or a size
            // out of range.
            if (positions.count(index) || !ParseNumber(fields[2], 0, 1, kind) ||
                !ParseNumber(fields[3], 0, INT32_MAX, size) || !UnescapeJournalText(fields[4], itemPath))
                break;
            // Staging and kept names are allowed only on files.
            if (fields.size() == 7 && (kind != TRANSACTION_FILE || !UnescapeJournalText(fields[5], staging) ||
                                       !UnescapeJournalText(fields[6], kept)))
                break;
            if (!StaysInside(itemPath, root)) {
                why = "a path in it leaves the installation folder: " + EscapeJournalText(itemPath);
                return false;
            }
            if (fields.size() == 7 && !IsPrivateName(staging, privateFolder))
                return refusePrivate(staging);
            if (fields.size() == 7 && !IsPrivateName(kept, privateFolder))
                return refusePrivate(kept);
            CTransaction transaction;
            transaction.type = read.header.type;
            transaction.kind = static_cast<int32_t>(kind);
            transaction.size = static_cast<int32_t>(size);
            transaction.path = FromAnsi(itemPath);
            transaction.staging = FromAnsi(staging);
            transaction.keptAside = FromAnsi(kept);
            // Indexes may skip values, since other targets and rewrites leave gaps, so positions
            // maps each one to the vector's order.
            positions[index] = read.transactions.size();
            read.transactions.push_back(transaction);
            continue;
        }
        const auto found = positions.find(index);
        if (found == positions.end())
            break;
        CTransaction& transaction = read.transactions[found->second];
        if (verb == "done" && fields.size() == 2) {
            // Only a file's first done line enters doneOrder, so repeats do not move it later.
            if (!transaction.done && transaction.kind == TRANSACTION_FILE)
                doneOrder.push_back(found->second);
            transaction.done = true;
            continue;
        }
        if (verb == "absent" && fields.size() == 2) {
            // An absent line for a transaction without staging and kept names ends parsing.
            if (!transaction.IsReplacement())
                break;
            transaction.placeWasEmpty = true;
            continue;
        }
        // Version 1: the kept name on a line of its own, set before the
        // move; the new file had its own transaction beside its place.
        if (verb == "kept" && fields.size() == 3) {
            std::string keptPath;
            if (!UnescapeJournalText(fields[2], keptPath))
                break;
            // An empty kept name is accepted and clears the field.
            if (!keptPath.empty() && !IsPrivateName(keptPath, privateFolder))
                return refusePrivate(keptPath);
            transaction.keptAside = FromAnsi(keptPath);
            continue;
        }
        break;
    }
    read.damagedTail = cut || line < lines.size();

    // Example: with 20 finished files recheckFrom is 4, so recheck holds the last 16; with 10
    // finished files it holds all of them.
    const size_t recheckFrom = doneOrder.size() > kRecheck ? doneOrder.size() - kRecheck : 0;
    read.recheck.assign(doneOrder.begin() + static_cast<std::ptrdiff_t>(recheckFrom), doneOrder.end());
    // contents changes only on success; every earlier return leaves it as it was.
    contents = std::move(read);
    return true;
}
