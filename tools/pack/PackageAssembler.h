#pragma once
// Puts the installation executable together:
//
//   [stub][driver][driver frame][descriptor: one zlib stream][payload]
//   [locale tar.gz][trailer]
//   trailer = reserved (where the package starts), descriptor start,
//             payload start, locale start; four 32-bit little-endian signed
//             integers
//
// The driver and its frame (tools/stub/DriverFrame.h) are there only when a
// driver is given; the package after them is the same either way.
//
// The output appears whole or not at all: it is written beside its final
// name and renamed into place, executable, only when everything succeeded.
#include <string>

namespace pack
{

struct CPackageParts {
    std::string stub;
    std::string driver;     // empty: the installer carries no driver
    std::string descriptor; // the keyed tree file, compressed on the way
    std::string payload;
    std::string locale;
};

class CPackageAssembler
{
  public:
    // Throws CPackError naming the file at fault.
    void Assemble(const CPackageParts& parts, const std::string& output);
};

} // namespace pack
