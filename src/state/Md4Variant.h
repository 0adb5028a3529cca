#pragma once
// MD4 (RFC 1320) with a choice of how the message words are read. The keys
// of saved installations are digests whose words are read most significant
// byte first; everything else (initial state, padding, the little-endian
// bit count, rounds, output) is the RFC's. Reading the words least
// significant byte first gives plain MD4.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum EMd4WordOrder {
    MD4_WORDS_LITTLE_ENDIAN, // RFC 1320
    MD4_WORDS_BIG_ENDIAN,    // the installation key
};

using CMd4Digest = std::array<uint8_t, 16>;

CMd4Digest Md4Digest(const void* data, size_t size, EMd4WordOrder order);
// The digest as 32 upper-case hexadecimal digits.
std::string Md4Hex(const void* data, size_t size, EMd4WordOrder order);
