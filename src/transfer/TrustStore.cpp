/*
 * Keeps the user's trust decisions in small text files in a per-user folder: SSH host keys in
 * OpenSSH known_hosts form, pinned TLS public keys, and the TLS state of each FTP server. It also
 * keeps the trust prompt and the maker's hosts in memory. One process-wide mutex guards the
 * prompt, the maker hosts and every read or rewrite of the files. Path helpers run before that
 * mutex is taken, and the public functions never call one another while they hold it. Files that
 * are rewritten go through ReplaceFile, which writes a temporary file and renames it into place;
 * trusted certificates are only ever appended.
 */
#include "transfer/TrustStore.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::mutex g_trustLock;
CTrustPrompt* g_prompt = nullptr;
std::set<std::string> g_makerHosts;

bool MakeFolder(const std::string& path)
{
    // The folder is made readable only by its owner. An existing folder also counts as success.
    int rc = mkdir(path.c_str(), 0700);
    if (rc == 0)
        return true;
    return errno == EEXIST;
}

std::string Base64(const unsigned char* data, size_t length)
{
    // Room for the padded base64 text plus the terminating NUL that EVP_EncodeBlock writes.
    // Example: a 32-byte digest needs 4*((32+2)/3)+1 = 45 bytes and yields 44 characters.
    std::vector<unsigned char> out(4 * ((length + 2) / 3) + 1);
    int written = EVP_EncodeBlock(out.data(), data, static_cast<int>(length));
    if (written < 0)
        return std::string();
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(written));
}

// The type an SSH key blob names in its first field (a 32-bit big-endian
// length, then the name), as known_hosts lines carry it.
std::string KeyBlobType(const std::string& blob)
{
    if (blob.size() < 4)
        return std::string();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    const size_t length =
        (size_t(bytes[0]) << 24) | (size_t(bytes[1]) << 16) | (size_t(bytes[2]) << 8) | bytes[3];
    // A zero length, one above 64, or one running past the blob gives an empty type. Callers treat
    // an empty type as an unusable key.
    if (length == 0 || length > 64 || length > blob.size() - 4)
        return std::string();
    return blob.substr(4, length);
}

struct CKnownHostLine {
    std::string patterns;
    std::string type;
    std::string key;
};

// Only plain lines count: this file is ours, and we write neither hashed
// names nor markers.
bool ParseKnownHostLine(const std::string& line, CKnownHostLine& out)
{
    // Comment, marker and hashed-name lines are skipped. Only the first three whitespace-separated
    // fields are kept, so any trailing comment on a line is ignored.
    if (line.empty() || line[0] == '#' || line[0] == '@' || line[0] == '|')
        return false;
    std::istringstream fields(line);
    return static_cast<bool>(fields >> out.patterns >> out.type >> out.key);
}

bool NamesHost(const std::string& patterns, const std::string& name)
{
    // Walks the comma-separated patterns and needs an exact, whole-field match; no wildcards.
    // Example: "host,[host]:2222" names "[host]:2222" but not "[host]".
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t comma = patterns.find(',', start);
        if (comma == std::string::npos)
            comma = patterns.size();
        if (patterns.compare(start, comma - start, name) == 0 && comma - start == name.size())
            return true;
        start = comma + 1;
    }
    return false;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that is missing or cannot be read gives no lines.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A new file renamed into place: a reader never sees half a line, and a
// failed write leaves what was trusted as it was.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            unlink(temporary.c_str());
            return false;
        }
    }
    // The file is made owner-only before the rename, so it never appears in place with looser
    // permissions.
    chmod(temporary.c_str(), 0600);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

const char* FtpServerWord(EFtpServerTls state)
{
    switch (state) {
    case EFtpServerTls::OFFERED:
        return "tls";
    case EFtpServerTls::PLAIN_ALLOWED:
        return "plain";
    default:
        return nullptr;
    }
}

} // namespace

void SetTrustPrompt(CTrustPrompt* prompt)
{
    std::lock_guard<std::mutex> lock(g_trustLock);
    g_prompt = prompt;
}

CTrustPrompt* GetTrustPrompt()
{
    std::lock_guard<std::mutex> lock(g_trustLock);
    return g_prompt;
}

std::string GetTrustFolder()
{
    std::string base;
    // A set XDG_CONFIG_HOME is used as given. Without it, the home folder comes from HOME when
    // that is absolute, else from the account database.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        base = xdg;
    } else {
        // Without HOME the account's own home folder, never a shared one
        // such as /tmp, where anyone could plant the trusted keys.
        std::string home;
        const char* fromEnvironment = getenv("HOME");
        if (fromEnvironment && *fromEnvironment == '/')
            home = fromEnvironment;
        else if (const struct passwd* account = getpwuid(getuid()))
            home = account->pw_dir ? account->pw_dir : "";
        if (home.empty() || home[0] != '/')
            home = "/nonexistent";
        base = home + "/.config";
        MakeFolder(base);
    }
    MakeFolder(base);
    std::string folder = base + "/tessaly";
    MakeFolder(folder);
    return folder;
}

std::string GetKnownHostsPath()
{
    const std::string path = GetTrustFolder() + "/known_hosts";
    // libssh2 refuses to read a file that does not exist; an empty one is fine.
    std::ofstream touch(path, std::ios::app);
    return path;
}

std::string KnownHostName(const std::string& host, long port)
{
    std::string bare = host;
    // Brackets that are already there are stripped first, so a name given in bracket form is not
    // bracketed twice.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    if (port <= 0 || port == 22)
        return bare;
    return "[" + bare + "]:" + std::to_string(port);
}

EKnownHostKey FindKnownHostKey(const std::string& name, const std::string& keyBlob)
{
    const std::string type = KeyBlobType(keyBlob);
    const std::string key = Base64(reinterpret_cast<const unsigned char*>(keyBlob.data()), keyBlob.size());
    const std::string path = GetKnownHostsPath();
    // The path is built before the lock is taken; GetTrustFolder may create folders and needs no
    // lock.
    std::lock_guard<std::mutex> lock(g_trustLock);
    EKnownHostKey found = EKnownHostKey::UNKNOWN;
    for (const std::string& text : ReadLines(path)) {
        CKnownHostLine line;
        if (!ParseKnownHostLine(text, line) || !NamesHost(line.patterns, name))
            continue;
        // A key of another type is no statement about this one, as with
        // OpenSSH.
        if (line.type != type)
            continue;
        // One matching line trusts the key at once, even when other lines of the same type hold
        // other keys. CHANGED means only that same-type lines exist and none of them matches.
        if (line.key == key)
            return EKnownHostKey::TRUSTED;
        found = EKnownHostKey::CHANGED;
    }
    return found;
}

std::vector<std::string> KnownHostKeyTypes(const std::string& name)
{
    const std::string path = GetKnownHostsPath();
    std::lock_guard<std::mutex> lock(g_trustLock);
    std::vector<std::string> types;
    for (const std::string& text : ReadLines(path)) {
        CKnownHostLine line;
        if (ParseKnownHostLine(text, line) && NamesHost(line.patterns, name))
            types.push_back(line.type);
    }
    return types;
}

bool RememberHostKey(const std::string& name, const std::string& keyBlob, bool replace)
{
    const std::string type = KeyBlobType(keyBlob);
    // Whitespace and commas separate the fields and patterns of a known_hosts line, so a name
    // holding them could not be read back as one pattern.
    if (name.empty() || type.empty() || name.find_first_of(" \t\r\n,") != std::string::npos)
        return false;
    const std::string key = Base64(reinterpret_cast<const unsigned char*>(keyBlob.data()), keyBlob.size());
    const std::string path = GetKnownHostsPath();
    std::lock_guard<std::mutex> lock(g_trustLock);
    std::string text;
    for (const std::string& existing : ReadLines(path)) {
        CKnownHostLine line;
        // Only lines whose whole pattern field equals name are dropped; lines that list name among
        // other patterns stay. Lines that do not parse are always kept.
        if (replace && ParseKnownHostLine(existing, line) && line.type == type && line.patterns == name)
            continue;
        text += existing + "\n";
    }
    text += name + " " + type + " " + key + "\n";
    return ReplaceFile(path, text);
}

std::string GetMakerCertificateAuthorityPath()
{
    return GetTrustFolder() + "/maker-ca.pem";
}

std::string GetTrustedHostsPath()
{
    return GetTrustFolder() + "/trusted_hosts";
}

std::string GetTrustedCertificatePin(const std::string& hostPort)
{
    std::lock_guard<std::mutex> lock(g_trustLock);
    std::ifstream in(GetTrustedHostsPath());
    std::string host;
    std::string pin;
    std::string found;
    // The file is read as whitespace-separated pairs, and the last line for the host wins. So a
    // pin appended by RememberTrustedCertificate overrides earlier ones.
    while (in >> host >> pin) {
        if (host == hostPort)
            found = pin;
    }
    return found;
}

bool RememberTrustedCertificate(const std::string& hostPort, const std::string& pin)
{
    if (hostPort.empty() || pin.empty())
        return false;
    if (hostPort.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    std::lock_guard<std::mutex> lock(g_trustLock);
    // Appending keeps earlier lines; GetTrustedCertificatePin reads the newest one.
    std::ofstream out(GetTrustedHostsPath(), std::ios::app);
    out << hostPort << " " << pin << "\n";
    return static_cast<bool>(out);
}

std::string GetFtpServersPath()
{
    return GetTrustFolder() + "/ftp_servers";
}

EFtpServerTls GetFtpServerTls(const std::string& hostPort)
{
    const std::string path = GetFtpServersPath();
    std::lock_guard<std::mutex> lock(g_trustLock);
    EFtpServerTls found = EFtpServerTls::UNKNOWN;
    for (const std::string& line : ReadLines(path)) {
        std::istringstream fields(line);
        std::string host;
        std::string word;
        if (!(fields >> host >> word) || host != hostPort)
            continue;
        // Should the file name a server twice, TLS wins.
        if (word == "tls")
            return EFtpServerTls::OFFERED;
        if (word == "plain")
            found = EFtpServerTls::PLAIN_ALLOWED;
    }
    return found;
}

bool RememberFtpServerTls(const std::string& hostPort, EFtpServerTls state)
{
    const char* word = FtpServerWord(state);
    if (!word || hostPort.empty() || hostPort.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    // A pinned certificate says the server offered TLS.
    if (state == EFtpServerTls::PLAIN_ALLOWED && !GetTrustedCertificatePin(hostPort).empty())
        return false;
    const std::string path = GetFtpServersPath();
    std::lock_guard<std::mutex> lock(g_trustLock);
    std::string text;
    for (const std::string& line : ReadLines(path)) {
        std::istringstream fields(line);
        std::string host;
        std::string known;
        // Every earlier line for the host is dropped, so the file keeps one line per server. A
        // recorded "tls" refuses any change but a repeat of OFFERED.
        if (fields >> host >> known && host == hostPort) {
            if (known == "tls" && state != EFtpServerTls::OFFERED)
                return false;
            continue;
        }
        text += line + "\n";
    }
    text += hostPort + " " + word + "\n";
    return ReplaceFile(path, text);
}

void AddMakerHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(g_trustLock);
    g_makerHosts.insert(host);
}

bool IsMakerHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(g_trustLock);
    return g_makerHosts.count(host) != 0;
}

wxString HostKeyFingerprint(const unsigned char* key, size_t length)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(key, length, digest);
    std::string text = Base64(digest, sizeof(digest));
    // The trailing '=' padding is removed: a 44-character encoding of the 32-byte digest becomes
    // 43 characters, as OpenSSH prints it.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + wxString::FromAscii(text.c_str());
}

std::string CertificatePin(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return std::string();
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return std::string();
    unsigned char* der = nullptr;
    // The DER of the subject public key, not of the whole certificate, is hashed, so a renewed
    // certificate with the same key keeps its pin. The key is encoded before X509_free because it
    // belongs to the certificate.
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    X509_free(cert);
    if (length <= 0)
        return std::string();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(length), digest);
    OPENSSL_free(der);
    // The base64 keeps its padding here, unlike HostKeyFingerprint.
    return "sha256//" + Base64(digest, sizeof(digest));
}
