/*
 * Fills an electric record in two steps: the JSON reader takes the numbers, then the port builder,
 * which needs the block's size, lays out the rim bits that the port test reads.
 */
#include "blocks/electricdata.h"

#include "utils/kvjson.h"

namespace ElectricNS {

namespace {

int32_t IntOrZero(const Kelvane::Json& value) { return value.IsNumber() ? value.ToInt() : 0; }

} // namespace

Data Data::FromJson(const Kelvane::Json& value)
{
    Data data;
    // Members in their own order: of two keys of one field, the one read last wins.
    for (const Kelvane::Json::Member& m : value.Members()) {
        const std::string& key = m.first;
        if (key == "inputVoltage" || key == "maxVoltage") data.voltage = IntOrZero(m.second);
        else if (key == "outputVoltage") data.outputVoltage = IntOrZero(m.second);
        else if (key == "resistance") data.resistance = m.second.IsNumber() ? m.second.ToDouble() : 0.0;
        else if (key == "minPortVoltage" || key == "maxElectricStorage") data.capacity = IntOrZero(m.second);
    }
    return data;
}

void Data::BuildPorts(int width, int height)
{
    if (ports.count == 0) {
        // For width 4, c is 2 and c0 is 1, giving ports at 1 and 2; for width 3 both are 1, giving
        // one port. The pairs follow the Side order, so left and right use rows.
        const int c = width / 2, c0 = width % 2 == 0 ? c - 1 : c;
        const int r = height / 2, r0 = height % 2 == 0 ? r - 1 : r;
        const int pairs[4][2] = {{r0, r}, {c0, c}, {c0, c}, {r0, r}};
        for (int side = 0; side < 4; ++side) {
            ports.Add(Port{side, pairs[side][0]});
            if (pairs[side][1] != pairs[side][0]) ports.Add(Port{side, pairs[side][1]});
        }
    }
    // The sides lie end to end: a 2 x 3 block has 10 bits, with top from 0, bottom from 2, left
    // from 4 and right from 7.
    portBits.Resize(2 * width + 2 * height);
    sideBase[LEFT] = 2 * width;
    sideBase[TOP] = 0;
    sideBase[BOTTOM] = width;
    sideBase[RIGHT] = 2 * width + height;
    for (const Port& p : ports) portBits.Set(sideBase[p.side] + p.offset);
}

bool Data::HasPort(int side, int offset) const
{
    if (side < 0 || side > 3) return false;
    const int bit = sideBase[side] + offset;
    return bit >= 0 && bit < portBits.WordCount() * 32 && portBits.Test(bit);
}

} // namespace ElectricNS
