#include "transfer/TrustStore.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace
{

std::mutex g_trustLock;
CTrustPrompt* g_prompt = nullptr;
std::set<std::string> g_makerHosts;

bool MakeFolder(const std::string& path)
{
    int rc = mkdir(path.c_str(), 0700);
    if (rc == 0)
        return true;
    return errno == EEXIST;
}

std::string Base64(const unsigned char* data, size_t length)
{
    std::vector<unsigned char> out(4 * ((length + 2) / 3) + 1);
    int written = EVP_EncodeBlock(out.data(), data, static_cast<int>(length));
    if (written < 0)
        return std::string();
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(written));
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
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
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
    std::ofstream out(GetTrustedHostsPath(), std::ios::app);
    out << hostPort << " " << pin << "\n";
    return static_cast<bool>(out);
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
    int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    X509_free(cert);
    if (length <= 0)
        return std::string();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(length), digest);
    OPENSSL_free(der);
    return "sha256//" + Base64(digest, sizeof(digest));
}
