#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "utils/kvshortbytes.h"

// Every length up to eight at every alignment gives the word a copy into a zeroed word gives, and
// reads none of the bytes around them.
TEST(ShortBytesWord, IsTheCopiedBytesAndNothingAround)
{
    const std::string text = "\xff\x01" "abcdefgh" "\x80\x7f" "ijklmnop" "\xfe";
    for (size_t n = 0; n <= 8; ++n)
        for (size_t at = 0; at + n <= text.size(); ++at) {
            uint64_t copied = 0;
            std::memcpy(&copied, text.data() + at, n);
            EXPECT_EQ(Kelvane::ShortBytesWord(text.data() + at, n), copied) << n << "/" << at;
            // The same bytes with others around them.
            std::string alone = std::string(8, '\xaa') + text.substr(at, n) + std::string(8, '\x55');
            EXPECT_EQ(Kelvane::ShortBytesWord(alone.data() + 8, n), copied) << n << "/" << at;
        }
}
