// The digest behind the keys of saved installations. The expected values
// were computed once with md4_reference.py (a separate MD4 written from RFC
// 1320, which checks itself against the RFC's test suite), not with the code
// under test.
#include "state/Md4Variant.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

struct DigestCase {
    std::string input;
    const char* digest;
};

std::string Repeat(char c, size_t count)
{
    return std::string(count, c);
}

TEST(Md4Variant, LittleEndianWordsGiveTheRfcTestSuite)
{
    const DigestCase cases[] = {
        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
        {"abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {"message digest", "D9130A8164549FE818874806E1C7014B"},
        {"abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043F8582F241DB351CE627E153E7F0E4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "E33B4DDC9C38F2199C3E7B164FCC0536"},
    };
    for (const DigestCase& c : cases)
        EXPECT_EQ(c.digest, Md4Hex(c.input.data(), c.input.size(), MD4_WORDS_LITTLE_ENDIAN)) << c.input;
}

TEST(Md4Variant, BigEndianWordsMatchTheReference)
{
    // 55, 56 and 64 bytes: the padding fits the last block, needs a second
    // one, or follows a whole block.
    const DigestCase cases[] = {
        {"", "533BB7E5866E52F63B9ACCB31401D77F"},
        {"a", "EE2132069A9D090A0303A04BD47125BA"},
        {"abc", "4712B8F44C9D6FB041E2779AD244D6FE"},
        {"message digest", "0416BD14852A4DDCA2D5F4E5F9DEDB9F"},
        {"abcdefghijklmnopqrstuvwxyz", "209F68F23B68EDA45D74714ACC50AB93"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "78C95FB70D71F07D8D510E9743DAAA84"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "B23DFB3519808698D7C82FB3D2F71A2C"},
        {Repeat('x', 55), "9323D334A5F7197DFACC0ADACB3BDB9B"},
        {Repeat('x', 56), "87E920156A94527F402E65C8842C067A"},
        {Repeat('x', 64), "2964BE5F0CAD4F7DB08EED4110199E36"},
        {"ftp://bob@example.com/public_html//shop", "A333C2E3BD1B38B403268EC740555253"},
        {"/srv/sites/app", "518A24E3C5E3B61AB8BA5CF64389376A"},
    };
    for (const DigestCase& c : cases)
        EXPECT_EQ(c.digest, Md4Hex(c.input.data(), c.input.size(), MD4_WORDS_BIG_ENDIAN)) << c.input;
}

} // namespace
