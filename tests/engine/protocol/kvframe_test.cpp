/*
 * Checks how received bytes are split into frames: a varint length, then that many body bytes
 * starting with the packet id. PeekVarInt decodes such a varint and is held against ByteStream's
 * own reader, so that the two cannot drift apart. PeekFrame gives a three-way answer on the same
 * encoding: a whole frame, more bytes needed, or a length that can never be read. Tables of byte
 * sequences drive both, and the last test ties the size limits together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocol/kvframe.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;

namespace {
struct VarIntCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int taken;        // bytes used, 0 incomplete, -1 over-long
    uint32_t value;   // when taken > 0
};
} // namespace

TEST(Frame, PeekVarIntAgreesWithByteStream)
{
    // Seven bits per byte, lowest group first: 0xAC 0x02 is 44 + 2 * 128 = 300. The fifth byte
    // lands at bit 28, so of 0x7F only the low four bits survive, giving 0xF0000000. A fifth byte
    // that still has its top bit set is over-long at once, without waiting for a sixth.
    const std::vector<VarIntCase> cases = {
        {"zero", {0x00}, 1, 0},
        {"one byte max", {0x7F}, 1, 127},
        {"two bytes", {0x80, 0x01}, 2, 128},
        {"300", {0xAC, 0x02}, 2, 300},
        {"16383", {0xFF, 0x7F}, 2, 16383},
        {"minus one", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 5, 0xFFFFFFFFu},
        {"only bits 28-31", {0x80, 0x80, 0x80, 0x80, 0x0F}, 5, 0xF0000000u},
        {"fifth byte high bits dropped", {0x80, 0x80, 0x80, 0x80, 0x7F}, 5, 0xF0000000u},
        {"non-minimal one", {0x81, 0x00}, 2, 1},
        {"trailing bytes ignored", {0x05, 0xAA, 0xBB}, 1, 5},
        {"empty", {}, 0, 0},
        {"unfinished 0x80", {0x80}, 0, 0},
        {"unfinished four", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, -1, 0},
        {"five continuation bytes", {0x80, 0x80, 0x80, 0x80, 0x80}, -1, 0},
    };
    for (const VarIntCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t value = 0xDEADBEEF;
        const int taken = PeekVarInt(c.bytes.data(), c.bytes.size(), value);
        EXPECT_EQ(taken, c.taken);
        // The stream is asked only where a whole varint is present; its read position must advance
        // by the same number of bytes PeekVarInt reports.
        if (c.taken > 0) {
            EXPECT_EQ(value, c.value);
            ByteStream stream;
            stream.AddBatch(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
            EXPECT_EQ(stream.ReadVarUInt(), c.value);
            EXPECT_EQ(stream.GetReadPosition(), static_cast<unsigned>(c.taken));
        }
    }
}

namespace {
std::vector<uint8_t> VarInt(uint32_t v)
{
    ByteStream s;
    s.WriteVarUInt(v);
    return std::vector<uint8_t>(s.Data(), s.Data() + s.Count());
}

struct FrameCase {
    const char* name;
    std::vector<uint8_t> bytes;
    FrameStatus status;
    unsigned headerSize;
    unsigned bodyLength;
};
} // namespace

TEST(Frame, PeekFrameClassifiesEveryShape)
{
    // Two length bytes and a 200-byte body: 0xC8 0x01 is 72 + 128 = 200.
    std::vector<uint8_t> frame200(202, 0x42);
    frame200[0] = 0xC8;
    frame200[1] = 0x01;
    const std::vector<FrameCase> cases = {
        {"id 1 with three bytes", {0x04, 0x01, 'a', 'b', 'c'}, FrameStatus::Complete, 1, 4},
        {"id 300 empty payload", {0x02, 0xAC, 0x02}, FrameStatus::Complete, 1, 2},
        {"200-byte body", frame200, FrameStatus::Complete, 2, 200},
        {"one and a half frames", {0x02, 0x07, 0x00, 0x03, 0x09}, FrameStatus::Complete, 1, 2},
        {"nothing", {}, FrameStatus::Incomplete, 0, 0},
        {"unfinished length 0x80", {0x80}, FrameStatus::Incomplete, 0, 0},
        {"body cut short", {0x04, 0x01, 'a'}, FrameStatus::Incomplete, 1, 4},
        {"largest length, no body yet", VarInt(kMaxFrameLength), FrameStatus::Incomplete, 4, kMaxFrameLength},
        {"zero length", {0x00, 0x01}, FrameStatus::Malformed, 0, 0},
        {"one past the largest", VarInt(kMaxFrameLength + 1), FrameStatus::Malformed, 0, 0},
        {"2^31-1 declared", VarInt(0x7FFFFFFFu), FrameStatus::Malformed, 0, 0},
        {"2^31 declared", VarInt(0x80000000u), FrameStatus::Malformed, 0, 0},
        {"over-long length varint", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, FrameStatus::Malformed, 0, 0},
        {"five continuation bytes", {0x80, 0x80, 0x80, 0x80, 0x80}, FrameStatus::Malformed, 0, 0},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned headerSize = 0;
        unsigned bodyLength = 0;
        EXPECT_EQ(PeekFrame(c.bytes.data(), c.bytes.size(), headerSize, bodyLength), c.status);
        // The outputs are compared only where the length itself was decoded. "body cut short"
        // already reports header 1 and body 4 while Incomplete, so a caller can learn how much is
        // still to come.
        if (c.status != FrameStatus::Malformed && c.headerSize != 0) {
            EXPECT_EQ(headerSize, c.headerSize);
            EXPECT_EQ(bodyLength, c.bodyLength);
        }
    }
}

TEST(Frame, LimitsFitTheLargestFrame)
{
    // A receive buffer of kMaxFrameBytes always holds a whole frame of the largest body.
    const std::vector<uint8_t> header = VarInt(kMaxFrameLength);
    EXPECT_LE(header.size() + kMaxFrameLength, static_cast<size_t>(kMaxFrameBytes));
    EXPECT_GE(kMaxFrameLength, 200u * 1024u);
}
