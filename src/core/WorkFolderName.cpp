/*
 * Draws the server work-folder name and the helper key from getrandom, recognises names left by
 * earlier runs, and builds the key header and the PHP file holding the key's SHA-256.
 */
#include "core/WorkFolderName.h"

#include <cerrno>
#include <openssl/evp.h>
#include <sys/random.h>

namespace
{

const char kPrefix[] = "kdr-work-dir-";
const size_t kDigits = 12;

// Blocks only until the kernel's pool is initialised, which is long done on
// a running desktop.
bool FillRandom(unsigned char* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        // Retries after an interrupting signal and continues after a short read until the buffer
        // is full.
        const ssize_t got = getrandom(buffer + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

std::string Hex(const unsigned char* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

const char kHelperKeyFileName[] = "tessaly-key.php";

std::string DrawWorkFolderName()
{
    std::string name = kPrefix;
    // sizeof includes the terminator, hence the minus one: the name ends at 13 prefix characters
    // plus 12 digits, 25 in all.
    while (name.size() < sizeof(kPrefix) - 1 + kDigits) {
        unsigned char byte = 0;
        if (!FillRandom(&byte, 1))
            return std::string();
        // 250 is the largest multiple of 10 that fits: no digit is likelier.
        if (byte >= 250)
            continue;
        // A byte of 137 gives digit 7; bytes 250 to 255 were redrawn above.
        name += static_cast<char>('0' + byte % 10);
    }
    return name;
}

bool IsWorkFolderName(const std::string& name)
{
    const size_t prefix = sizeof(kPrefix) - 1;
    if (name.size() != prefix + kDigits || name.compare(0, prefix, kPrefix) != 0)
        return false;
    for (size_t i = prefix; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

std::string DrawHelperKey()
{
    unsigned char bytes[32];
    if (!FillRandom(bytes, sizeof bytes))
        return std::string();
    return Hex(bytes, sizeof bytes);
}

std::string HelperKeyHeader(const std::string& key)
{
    return "X-Tessaly-Key: " + key;
}

std::string HelperKeyFileText(const std::string& key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is of the key's 64 hex characters, not of the raw bytes; its 32 bytes become 64
    // hex digits, which need no quoting inside the PHP string.
    if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    return "<?php return '" + Hex(digest, length) + "';\n";
}
