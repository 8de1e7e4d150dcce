// Client-bound 32 and 34 as a hostile server would send them: the input is a list of packets
// (a byte choosing the id, a length byte, the body) read by the client's falling tree copies over
// two blocks (one a trunk), which then fall a few steps against a floor. Whatever comes, a refused
// packet changes nothing, the copies stay bounded, each names the trunk with a distance of a trunk
// and a finite place.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "blocks/blockdatatable.h"
#include "trees/treeclient.h"
#include "utils/kvbytestream.h"
#include "worldgen/treetypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BlockDataTable blocks;
    blocks.blocks.resize(3);
    blocks.At(1).collision = BlockNS::SOLID;
    blocks.At(2).treeId = 1;
    TreeRegistry trees;
    TreeNS::Data oak;
    oak.hasCrownOrBranch = true;
    trees.SetRecord(1, oak);
    TreeNS::TreeClient::Links links;
    links.blocks = &blocks;
    links.trees = &trees;
    links.solid = [](int32_t, int32_t uy) { return uy > 100; };
    links.hash = [](int32_t x, int32_t y) { return static_cast<double>((x ^ y) & 0xff) / 255.0; };
    TreeNS::TreeClient client(links);

    size_t at = 0;
    while (at + 2 <= size) {
        const bool create = (data[at] & 1) == 0;
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        Kelvane::ByteStream body;
        body.AddBatch(data + at, static_cast<unsigned>(take));
        at += take;
        const size_t before = client.Count();
        const uint64_t refused = client.Refused();
        const bool ok = create ? client.ReadCreatePacket(body) : client.ReadRemovePacket(body);
        if (!ok && client.Count() != before) __builtin_trap();
        if (client.Refused() != refused && ok) __builtin_trap();
        if (client.Count() > TreeNS::TreeClient::MAX_COPIES) __builtin_trap();
        client.Tick();
    }
    for (int i = 0; i < 8; ++i) client.Tick();
    client.ForEach([](const TreeNS::Segment& s) {
        if (s.blockId != 2 || s.distance < 0 || s.distance > 127 || s.index < 0) __builtin_trap();
        if (!s.landed && (!std::isfinite(s.x) || !std::isfinite(s.y))) __builtin_trap();
    });
    return 0;
}
