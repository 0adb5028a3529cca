/*
 * Builds and finds the 48-byte frame that sits right before the package's descriptor section and
 * describes the driver bytes between the stub program and that frame. FindDriverSection reads the
 * trailer at the end of the file and takes the descriptor offset from it. It then looks for the
 * magic in the 48 bytes just before that offset and checks the driver's extent against where the
 * ELF program ends. EncodeFrame writes the same layout. CSha256 wraps an OpenSSL digest context so
 * a caller can hash the driver piece by piece and compare the result with the frame's digest.
 */
#include "DriverFrame.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace driverframe
{

namespace
{

// The frame is recognised by these eight bytes alone; anything else in that place counts as no
// frame.
const char kMagic[8] = {'T', 'S', 'L', 'Y', 'D', 'R', 'V', '1'};
// Only the three 32-bit offsets at bytes 4, 8 and 12 of these 16 bytes are read here.
const size_t kTrailerSize = 16;

// Loops because pread may return fewer bytes than asked; an error or end of file gives false, so a
// short file fails instead of spinning.
bool ReadAt(int fd, void* buffer, size_t length, int64_t offset)
{
    char* at = static_cast<char*>(buffer);
    while (length > 0) {
        ssize_t got = pread(fd, at, length, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        at += got;
        length -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// Assembles from the last byte down, e.g. {0x10, 0x27, 0, 0} with width 4 gives 0x2710 = 10000.
// Width 4 is sign-extended, so offsets of 2^31 or more come back negative; width 8 values above
// INT64_MAX give -1; either way a single < 0 test rejects them.
int64_t LittleEndian(const unsigned char* bytes, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    if (width == 4)
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    return value > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(value);
}

// Where the ELF program at the front of the file ends: its last header
// table or section, whichever lies furthest. -1 when the front is no 64-bit
// ELF program (the tests' hand-made installers) and so has no known end.
int64_t ProgramEnd(int fd, int64_t fileSize)
{
    Elf64_Ehdr header;
    if (!ReadAt(fd, &header, sizeof header, 0) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return -1;
    uint64_t end = header.e_ehsize;
    // Counts are widened before multiplying, so table extents are summed in 64 bits.
    end = std::max<uint64_t>(end, header.e_phoff + uint64_t(header.e_phnum) * header.e_phentsize);
    end = std::max<uint64_t>(end, header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize);
    // The header tables must lie inside the file before their entries are read.
    if (end > static_cast<uint64_t>(fileSize))
        return -1;
    // Entries smaller than the struct are skipped, since reading a whole struct at that stride
    // would mix neighbouring entries.
    for (int i = 0; i < header.e_phnum && header.e_phentsize >= sizeof(Elf64_Phdr); ++i) {
        Elf64_Phdr segment;
        if (!ReadAt(fd, &segment, sizeof segment, int64_t(header.e_phoff) + int64_t(i) * header.e_phentsize))
            return -1;
        end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
    }
    for (int i = 0; i < header.e_shnum && header.e_shentsize >= sizeof(Elf64_Shdr); ++i) {
        Elf64_Shdr section;
        if (!ReadAt(fd, &section, sizeof section, int64_t(header.e_shoff) + int64_t(i) * header.e_shentsize))
            return -1;
        // NOBITS sections occupy no bytes in the file, so their size must not push the end out.
        if (section.sh_type != SHT_NOBITS)
            end = std::max<uint64_t>(end, section.sh_offset + section.sh_size);
    }
    return end > static_cast<uint64_t>(fileSize) ? -1 : static_cast<int64_t>(end);
}

CDriverSection Damaged(const std::string& problem)
{
    CDriverSection section;
    section.state = ESectionState::DAMAGED;
    section.problem = problem;
    return section;
}

} // namespace

// Eight magic bytes, eight length bytes lowest first (0x1234 gives 34 12 00 00 00 00 00 00), then
// the 32 digest bytes: 48 in all, matching kFrameSize.
std::string EncodeFrame(uint64_t length, const unsigned char (&digest)[kDigestSize])
{
    std::string frame(kMagic, sizeof kMagic);
    for (int i = 0; i < 8; ++i)
        frame += static_cast<char>((length >> (8 * i)) & 0xFF);
    frame.append(reinterpret_cast<const char*>(digest), kDigestSize);
    return frame;
}

CDriverSection FindDriverSection(int fd)
{
    struct stat info;
    // A file too short for a trailer has no package, so it reports NONE rather than DAMAGED.
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kTrailerSize))
        return CDriverSection();
    const int64_t size = info.st_size;
    unsigned char trailer[kTrailerSize];
    if (!ReadAt(fd, trailer, sizeof trailer, size - static_cast<int64_t>(kTrailerSize)))
        return CDriverSection();
    const int64_t packageStart = LittleEndian(trailer + 4, 4);
    const int64_t payloadStart = LittleEndian(trailer + 8, 4);
    const int64_t localeStart = LittleEndian(trailer + 12, 4);
    // The sections must be in order and end before the trailer; otherwise there is no valid
    // package and so no driver to report.
    if (packageStart < 0 || packageStart > payloadStart || payloadStart > localeStart ||
        localeStart > size - static_cast<int64_t>(kTrailerSize))
        return CDriverSection();

    const int64_t programEnd = ProgramEnd(fd, size);
    unsigned char frame[kFrameSize];
    bool framed = packageStart >= static_cast<int64_t>(kFrameSize) &&
                  ReadAt(fd, frame, sizeof frame, packageStart - static_cast<int64_t>(kFrameSize)) &&
                  memcmp(frame, kMagic, sizeof kMagic) == 0;
    if (!framed) {
        // Without a frame, bytes between a known program end and the package are unexplained and
        // count as damage; when the program end is unknown (-1) nothing can be concluded.
        if (programEnd >= 0 && packageStart > programEnd)
            return Damaged("the driver section before the package is damaged");
        return CDriverSection();
    }

    const int64_t frameStart = packageStart - static_cast<int64_t>(kFrameSize);
    const int64_t length = LittleEndian(frame + sizeof kMagic, 8);
    // E.g. a package at 5000 puts the frame at 4952; a length of 3000 gives start 1952, while a
    // length above 4952 gives -1.
    const int64_t start = length < 0 || length > frameStart ? -1 : frameStart - length;
    // When the program end is known, the driver must begin exactly there, leaving no gap and no
    // overlap.
    if (length <= 0 || start < 0 || (programEnd >= 0 && start != programEnd))
        return Damaged("the length of the driver it carries is wrong");

    CDriverSection section;
    section.state = ESectionState::FOUND;
    section.start = start;
    section.length = length;
    memcpy(section.digest, frame + sizeof kMagic + 8, kDigestSize);
    return section;
}

// The context lives as long as the object; Add may be called any number of times before a single
// Finish.
CSha256::CSha256() : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr);
}

CSha256::~CSha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context));
}

void CSha256::Add(const void* data, size_t length)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, length);
}

void CSha256::Finish(unsigned char (&digest)[kDigestSize])
{
    unsigned int length = 0;
    // SHA-256 yields 32 bytes, so the length written back is not needed.
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length);
}

} // namespace driverframe
