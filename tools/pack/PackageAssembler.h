#pragma once
// Puts the installation executable together:
//
//   [stub][descriptor: one zlib stream][payload][locale tar.gz][trailer]
//   trailer = reserved (the stub's length), descriptor start, payload start,
//             locale start; four 32-bit little-endian signed integers
//
// The output appears whole or not at all: it is written beside its final
// name and renamed into place, executable, only when everything succeeded.
#include <string>

namespace pack
{

struct CPackageParts {
    std::string stub;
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
