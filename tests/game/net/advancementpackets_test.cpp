// The advancement packets' bodies: 66 and 67 written and read back, and the bodies a client
// refuses before anything is applied (an id past int32, a word count beyond the bytes, bytes after
// the last field); 67 keeps no more words than the local set has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/advancementpackets.h"
#include "net/clientboundshapes.h"

namespace {

// Checks the two bodies in both directions: what the writers produce must read back equal, and
// bodies made by hand must make the readers throw. Both begin with a number of variable length,
// seven bits to a byte; 66 then has one state byte, 67 four bytes for each word counted.
Kelvane::ByteStream Bytes(const std::vector<uint8_t>& bytes)
{
    Kelvane::ByteStream b;
    // data() of an empty vector may be null, so the rows without bytes skip the call.
    if (!bytes.empty()) b.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return b;
}

} // namespace

TEST(AdvancementPackets, StateAndWordsRoundTrip)
{
    // 127 is the last id that fits one byte, 128 the first that needs two, and 0x7FFFFFFF the
    // largest int32.
    for (const int32_t id : {0, 5, 127, 128, 300000, 0x7FFFFFFF}) {
        for (const bool finished : {false, true}) {
            Kelvane::ByteStream b;
            AdvancementPackets::WriteState(b, id, finished);
            const AdvancementPackets::State s = AdvancementPackets::ReadState(b);
            EXPECT_EQ(s.id, id);
            EXPECT_EQ(s.finished, finished);
        }
    }
    const std::vector<uint32_t> words{0x80000000u, 1u, 0xDEADBEEFu};
    Kelvane::ByteStream b;
    AdvancementPackets::WriteWords(b, words);
    EXPECT_EQ(b.Count(), 1u + 12u);
    EXPECT_EQ(AdvancementPackets::ReadWords(b, 8), words);
}

TEST(AdvancementPackets, BadBodiesAreRefusedWhole)
{
    struct Row {
        const char* what;
        std::vector<uint8_t> body;
        bool words; // 67, else 66
    };
    // FF FF FF FF 0F reads as 4294967295: too large for an int32 id, and as a count it would need
    // four times as many bytes. A count of 3 needs 12 bytes, and its row has 4.
    const Row rows[] = {
        {"66 empty", {}, false},
        {"66 without its state", {5}, false},
        {"66 with bytes after the state", {5, 1, 0}, false},
        {"66 with an id past int32", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1}, false},
        {"67 empty", {}, true},
        {"67 with fewer bytes than words", {3, 1, 2, 3, 4}, true},
        {"67 with a count no bytes could hold", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true},
        {"67 with bytes after the words", {1, 1, 2, 3, 4, 5}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Kelvane::ByteStream b = Bytes(row.body);
        if (row.words) EXPECT_ANY_THROW(AdvancementPackets::ReadWords(b, 8));
        else EXPECT_ANY_THROW(AdvancementPackets::ReadState(b));
    }
}

TEST(AdvancementPackets, ASetLongerThanTheLocalOneKeepsOnlyItsWords)
{
    std::vector<uint32_t> many(1000, 0xFFFFFFFFu);
    // A first word unlike the rest shows that the kept words come from the front.
    many[0] = 7;
    Kelvane::ByteStream b;
    AdvancementPackets::WriteWords(b, many);
    const std::vector<uint32_t> kept = AdvancementPackets::ReadWords(b, 2);
    EXPECT_EQ(kept, (std::vector<uint32_t>{7u, 0xFFFFFFFFu}));
    EXPECT_EQ(b.ReadableCount(), 0u) << "the rest is read, not left in the stream";
    Kelvane::ByteStream none;
    AdvancementPackets::WriteWords(none, many);
    EXPECT_TRUE(AdvancementPackets::ReadWords(none, 0).empty());
}
