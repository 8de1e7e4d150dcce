#pragma once
// ElectricNS::Data: what an electric block type offers the electric network -- its voltage, its
// output voltage or resistance, its capacity -- and its ports, the rim units by which it connects
// to its neighbours.
#include <cstdint>

#include "content/myarraylist.h"

namespace Kelvane {
class Json;
}

namespace ElectricNS {

enum Side : int { LEFT = 0, TOP = 1, BOTTOM = 2, RIGHT = 3 };

struct Port {
    int32_t side = 0;
    int32_t offset = 0;
    bool operator==(const Port& o) const { return side == o.side && offset == o.offset; }
};

struct Data {
    // "inputVoltage" or "maxVoltage" (one field, two keys).
    int32_t voltage = 0;
    // "outputVoltage" of sources, "resistance" of cables: one value a block uses, the other 0.
    int32_t outputVoltage = 0;
    double resistance = 0.0;
    // "maxElectricStorage" or "minPortVoltage".
    int32_t capacity = 0;
    MyArrayList<Port> ports;
    // One bit per unit of the block's rim: side base[s] + offset.
    BitSet portBits;
    int32_t sideBase[4] = {0, 0, 0, 0};

    // A record from an "electricData" object; any other value gives an all-zero record. Numbers
    // are ints (floating ones truncated, anything else 0), except "resistance", a double.
    static Data FromJson(const Kelvane::Json& value);
    // Builds the ports (one at the middle of each side, two where the side's length is even) when
    // there are none, then the rim bits of a block of width x height units.
    void BuildPorts(int width, int height);
    // Whether the rim bit of the side and offset is set.
    bool HasPort(int side, int offset) const;
};

} // namespace ElectricNS
