/*
 * Computes MD4 over a buffer in one call. Whole 64-byte blocks go to TransformBlock straight from
 * the input. The remainder is padded in a local buffer into one or two final blocks, and the four
 * state words are written out little-endian. The caller's word order only changes how ReadWord
 * assembles each block's sixteen message words.
 */
#include "state/Md4Variant.h"

#include <cstring>

namespace
{

// The four chaining words, starting at the standard MD4 initial values. Each block adds its result
// into them.
struct CMd4State {
    uint32_t a = 0x67452301;
    uint32_t b = 0xEFCDAB89;
    uint32_t c = 0x98BADCFE;
    uint32_t d = 0x10325476;
};

// n is always one of the shift constants (3 to 19), never 0 or 32, so both shifts stay inside the
// word.
inline uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & y) | (~x & z);
}

inline uint32_t G(uint32_t x, uint32_t y, uint32_t z)
{
    return (x & y) | (x & z) | (y & z);
}

inline uint32_t H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}

// Only here does the word order matter: bytes 01 02 03 04 give 0x01020304 big-endian and
// 0x04030201 little-endian.
uint32_t ReadWord(const uint8_t* p, EMd4WordOrder order)
{
    if (order == MD4_WORDS_BIG_ENDIAN) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Runs three rounds of sixteen steps on working copies, then adds the results into the state
// modulo 2^32.
void TransformBlock(CMd4State& state, const uint8_t* block, EMd4WordOrder order)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadWord(block + 4 * i, order);

    uint32_t a = state.a;
    uint32_t b = state.b;
    uint32_t c = state.c;
    uint32_t d = state.d;

    static const int kShift1[4] = {3, 7, 11, 19};
    // Round 1 takes the words in order, four per pass: x[0..3], then x[4..7], and so on.
    for (int i = 0; i < 16; i += 4) {
        a = RotateLeft(a + F(b, c, d) + x[i], kShift1[0]);
        d = RotateLeft(d + F(a, b, c) + x[i + 1], kShift1[1]);
        c = RotateLeft(c + F(d, a, b) + x[i + 2], kShift1[2]);
        b = RotateLeft(b + F(c, d, a) + x[i + 3], kShift1[3]);
    }

    static const int kShift2[4] = {3, 5, 9, 13};
    const uint32_t kRound2 = 0x5A827999;
    // Round 2 takes the words by column: pass i uses x[i], x[i+4], x[i+8] and x[i+12].
    for (int i = 0; i < 4; ++i) {
        a = RotateLeft(a + G(b, c, d) + x[i] + kRound2, kShift2[0]);
        d = RotateLeft(d + G(a, b, c) + x[i + 4] + kRound2, kShift2[1]);
        c = RotateLeft(c + G(d, a, b) + x[i + 8] + kRound2, kShift2[2]);
        b = RotateLeft(b + G(c, d, a) + x[i + 12] + kRound2, kShift2[3]);
    }

    static const int kShift3[4] = {3, 9, 11, 15};
    // Round 3 visits the columns 0, 2, 1, 3 with offsets 0, 8, 4, 12, so its first pass uses x[0],
    // x[8], x[4] and x[12].
    static const int kOrder3[4] = {0, 2, 1, 3};
    const uint32_t kRound3 = 0x6ED9EBA1;
    for (int j = 0; j < 4; ++j) {
        int i = kOrder3[j];
        a = RotateLeft(a + H(b, c, d) + x[i] + kRound3, kShift3[0]);
        d = RotateLeft(d + H(a, b, c) + x[i + 8] + kRound3, kShift3[1]);
        c = RotateLeft(c + H(d, a, b) + x[i + 4] + kRound3, kShift3[2]);
        b = RotateLeft(b + H(c, d, a) + x[i + 12] + kRound3, kShift3[3]);
    }

    state.a += a;
    state.b += b;
    state.c += c;
    state.d += d;
}

void PutWordLittleEndian(uint8_t* p, uint32_t word)
{
    p[0] = uint8_t(word);
    p[1] = uint8_t(word >> 8);
    p[2] = uint8_t(word >> 16);
    p[3] = uint8_t(word >> 24);
}

} // namespace

CMd4Digest Md4Digest(const void* data, size_t size, EMd4WordOrder order)
{
    CMd4State state;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);

    // Rounds down to a multiple of 64. For size 130, whole is 128: two blocks are hashed here and
    // 2 bytes go to the tail.
    size_t whole = size - size % 64;
    for (size_t offset = 0; offset < whole; offset += 64)
        TransformBlock(state, bytes + offset, order);

    // The tail, the 0x80 byte, zeros up to 56 bytes into a block and the bit
    // count as a little-endian 64-bit number: one or two final blocks.
    uint8_t tail[128];
    std::memset(tail, 0, sizeof(tail));
    size_t rest = size - whole;
    if (rest > 0)
        std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8-byte count need rest + 9 bytes. Rest 55 fits one block (55 + 9 =
    // 64), while rest 56 needs two. For size 130, rest is 2: one block, with 1040 in its last 8
    // bytes.
    size_t tailSize = rest < 56 ? 64 : 128;
    // The bit count is stored little-endian whatever word order was chosen.
    uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + i] = uint8_t(bits >> (8 * i));
    for (size_t offset = 0; offset < tailSize; offset += 64)
        TransformBlock(state, tail + offset, order);

    // The output bytes are little-endian in both word orders.
    CMd4Digest digest;
    PutWordLittleEndian(&digest[0], state.a);
    PutWordLittleEndian(&digest[4], state.b);
    PutWordLittleEndian(&digest[8], state.c);
    PutWordLittleEndian(&digest[12], state.d);
    return digest;
}

// Each byte becomes two digits, high nibble first, so the result is always 32 characters.
std::string Md4Hex(const void* data, size_t size, EMd4WordOrder order)
{
    static const char kHex[] = "0123456789ABCDEF";
    CMd4Digest digest = Md4Digest(data, size, order);
    std::string hex;
    hex.reserve(32);
    for (uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}
