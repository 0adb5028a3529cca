/*
 * Finds the package sections appended to the installation executable. It reads the fixed 16-byte
 * trailer at the end of the file, checks that the section starts rise in order and stop before the
 * trailer, and stores each section as a start and length pair. ClearPayload empties only the
 * payload range, so a later payload check finds nothing there.
 */
#include "package/PackageFile.h"

#include <cstdio>

namespace
{

// Builds the value byte by byte rather than casting memory, so the result does not depend on the
// host's byte order or alignment.
int32_t LittleEndian32(const unsigned char* p)
{
    uint32_t raw = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(raw);
}

} // namespace

CPackageFile::CPackageFile(const std::string& path) : m_path(path) {}

bool CPackageFile::ReadTrailer()
{
    m_descriptorStart = 0;
    m_descriptorLength = 0;
    m_payloadStart = 0;
    m_payloadLength = 0;
    m_localeStart = 0;
    m_localeLength = 0;

    FILE* file = fopen(m_path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // When the seek fails, the size is -1, which falls into the too-short case below.
    int rc = fseeko(file, 0, SEEK_END);
    off_t size = rc == 0 ? ftello(file) : -1;
    if (size < 16) {
        fclose(file);
        return false;
    }
    unsigned char trailer[16];
    rc = fseeko(file, size - 16, SEEK_SET);
    size_t got = rc == 0 ? fread(trailer, 1, sizeof(trailer), file) : 0;
    fclose(file);
    if (got != sizeof(trailer)) {
        return false;
    }
    // Widening to 64 bits lets the later subtractions and comparisons run without overflow. A
    // negative 32-bit field stays negative and fails the order test.
    int64_t reserved = LittleEndian32(trailer);
    int64_t descriptorStart = LittleEndian32(trailer + 4);
    int64_t payloadStart = LittleEndian32(trailer + 8);
    int64_t localeStart = LittleEndian32(trailer + 12);
    // Example: in a 1000-byte file the trailer starts at 984. Starts of 200, 300 and 900 give
    // lengths of 100, 600 and 84.
    int64_t end = static_cast<int64_t>(size) - 16;

    // The sections follow each other in order and end where the trailer
    // starts; the reserved field only has to lie inside the file.
    bool inOrder = 0 <= descriptorStart && descriptorStart <= payloadStart && payloadStart <= localeStart &&
                   localeStart <= end;
    // Starts are at least zero and at most end, so every length fits in 32 bits. Only the locale
    // length is checked here.
    if (!inOrder || reserved > static_cast<int64_t>(size) || end - localeStart > INT32_MAX) {
        return false;
    }
    m_descriptorStart = static_cast<int32_t>(descriptorStart);
    m_descriptorLength = static_cast<int32_t>(payloadStart - descriptorStart);
    m_payloadStart = static_cast<int32_t>(payloadStart);
    m_payloadLength = static_cast<int32_t>(localeStart - payloadStart);
    m_localeStart = static_cast<int32_t>(localeStart);
    m_localeLength = static_cast<int32_t>(end - localeStart);
    return true;
}

bool CPackageFile::ClearPayload()
{
    m_payloadStart = 0;
    m_payloadLength = 0;
    return true;
}
