#pragma once
// TipNS::TipRecord: one floating tip as the server queues it and sends it. The 32 bytes are the
// whole body of client-bound 20 (text tips) and 21 (numbers), little-endian:
//   0 int32 kind, 4 int32 reserved (0; readers ignore it), 8 f64 x, 16 f64 y (world pixels),
//   24 int32 value, 28 int32 extra.
// Text tips (20): kind 1 an item collected (value: the item id, extra: the count), 2 experience
// gained (value: the amount), 3 a level reached (value: the level). Numbers (21): kind 4 damage
// (extra's low byte: critical), 5 health restored, 6 mana added (value: the amount).
#include <cstdint>

namespace Kelvane {
class ByteStream;
}

namespace TipNS {

enum TipKind : int32_t {
    TIP_ITEM = 1,
    TIP_EXPERIENCE = 2,
    TIP_LEVEL = 3,
    TIP_DAMAGE = 4,
    TIP_HEAL = 5,
    TIP_MANA = 6,
};

struct TipRecord {
    static constexpr int SIZE = 32;
    int32_t kind = 0;
    double x = 0.0, y = 0.0;
    int32_t value = 0;
    int32_t extra = 0;
};

void WriteTipRecord(const TipRecord& record, Kelvane::ByteStream& out);
// Reads the 32 bytes; a short body throws std::overflow_error (nothing is read into out then).
TipRecord ReadTipRecord(Kelvane::ByteStream& in);

} // namespace TipNS
