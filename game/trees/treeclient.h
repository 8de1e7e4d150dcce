#pragma once
// TreeNS::TreeClient: the client's copies of the falling tree segments the server tells it of
// (client-bound 32 makes one, 33 moves it, 34 takes it away). Each copy falls by the same step as the server's
// until it meets a solid block, then waits, finished, for its removal.
//
// The packets come from the server, which the client does not trust: a packet naming a block that
// grows no tree, a non-finite place or a body of the wrong length is dropped whole, and the copies
// are bounded in number.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "trees/treesegment.h"

class BlockDataTable;
class TreeRegistry;
namespace Kelvane {
class ByteStream;
}

namespace TreeNS {

// The wire body of client-bound 32 for a segment (entityID = slot + 1, uniqueID = version), and
// of 34.
void WriteCreatePacket(const Segment& s, Kelvane::ByteStream& out);
void WriteRemovePacket(int32_t entityID, Kelvane::ByteStream& out);

class TreeClient {
public:
    // More copies than the server ever keeps falling at once come from a broken server.
    static constexpr size_t MAX_COPIES = 8192;

    struct Links {
        const BlockDataTable* blocks = nullptr; // null: every segment is refused
        const TreeRegistry* trees = nullptr;
        // Whether the unit holds a solid block (null: nothing stops a segment).
        std::function<bool(int32_t unitX, int32_t unitY)> solid;
        // The segment's random value (null: |Get2D| of the process's noise).
        std::function<double(int32_t unitX, int32_t unitY)> hash;
    };
    explicit TreeClient(const Links& links);

    // The body of client-bound 32 / 34; false (nothing changed) when it is refused.
    bool ReadCreatePacket(Kelvane::ByteStream& in);
    bool ReadRemovePacket(Kelvane::ByteStream& in);
    // The body of client-bound 33 (varint entityID, f64 x, f64 y of the box's top-left, int32
    // value): the copy takes the place and the value as its tag. False (nothing changed) for an id
    // with no copy, and when refused (counted): a place beyond the world or a body of the wrong length.
    bool ReadUpdatePacket(Kelvane::ByteStream& in);
    // One step of every copy.
    void Tick();
    void Clear() { m_copies.clear(); }

    size_t Count() const { return m_copies.size(); }
    // The copy of a server entityID, or null.
    const Segment* Find(int32_t entityID) const;
    // Every copy, in no particular order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (const auto& kv : m_copies) f(kv.second);
    }
    // Packets refused since the start.
    uint64_t Refused() const { return m_refused; }

private:
    bool Hits(const Segment& s) const;

    Links m_links;
    std::unordered_map<int32_t, Segment> m_copies;
    uint64_t m_refused = 0;
};

} // namespace TreeNS
