#pragma once
// The front tag of a cable (an electric "Transmitter" unit), as the electric network writes it and
// the client draws it:
//   bits 0-23  the amount sinks drew through the cable in the last distribution (saturating)
//   bits 24-26 the side through which the distribution last entered (0 left, 1 top, 2 bottom, 3 right)
//   bit  27    powered: some sink drew power through it
//   bits 28-31 connection mask: bit 28 + s when side s touches a matching port of a neighbour
#include <cstdint>

namespace WorldNS {
namespace CableTag {

constexpr uint32_t AMOUNT_MASK = 0x00FFFFFFu;
constexpr uint32_t AMOUNT_MAX = 8388608u;
constexpr int ENTRY_SHIFT = 24;
constexpr uint32_t ENTRY_MASK = 7u << ENTRY_SHIFT;
constexpr uint32_t POWERED = 1u << 27;
constexpr int MASK_SHIFT = 28;
constexpr uint32_t CONNECTION_MASK = 0xFu << MASK_SHIFT;

inline uint32_t Amount(uint32_t tag) { return tag & AMOUNT_MASK; }
inline int EntrySide(uint32_t tag) { return static_cast<int>((tag & ENTRY_MASK) >> ENTRY_SHIFT); }
inline bool Powered(uint32_t tag) { return (tag & POWERED) != 0; }
inline uint32_t Connections(uint32_t tag) { return tag >> MASK_SHIFT; }

} // namespace CableTag
} // namespace WorldNS
