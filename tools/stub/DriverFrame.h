#pragma once
// The driver an installation executable carries, placed between the stub
// and the package so that one file is the whole installer:
//
//   [stub][driver][frame][descriptor][payload][locale][trailer]
//   frame = "TSLYDRV1", driver length (64-bit little-endian),
//           SHA-256 of the driver: 48 bytes
//
// The package keeps its format: its trailer's offsets are absolute, so the
// driver only moves them, and whatever reads the package (the driver,
// tessaly-install) reads it as before. The frame ends where the descriptor
// section starts, which the trailer holds, so the stub finds it from the
// end of its own file. Anything else between the stub program and the
// package is damage.
#include <cstddef>
#include <cstdint>
#include <string>

namespace driverframe
{

const size_t kFrameSize = 48;
const size_t kDigestSize = 32;

// The 48 frame bytes for a driver of that length and digest.
std::string EncodeFrame(uint64_t length, const unsigned char (&digest)[kDigestSize]);

enum class ESectionState {
    NONE,    // no driver carried (or no package at all)
    FOUND,   // start, length and digest are set
    DAMAGED, // problem says what is wrong
};

struct CDriverSection {
    ESectionState state = ESectionState::NONE;
    int64_t start = 0;
    int64_t length = 0;
    unsigned char digest[kDigestSize] = {};
    std::string problem;
};

// Looks for the driver in the installation executable open as fd. A file
// without a valid package trailer carries no driver: the driver itself
// reports a damaged package.
CDriverSection FindDriverSection(int fd);

// SHA-256, fed in pieces.
class CSha256
{
  public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* data, size_t length);
    void Finish(unsigned char (&digest)[kDigestSize]);

  private:
    void* m_context;
};

} // namespace driverframe
