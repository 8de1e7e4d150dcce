// The drop records of chunk files under arbitrary input: the input is one chunk's entity
// document in its saved form (flat JSON) or, failing that, JSON text; its "drops" (or the value
// itself when it is an array) are brought back into a server's drops as a loaded chunk's. Nothing
// may crash or throw; no more drops come back than records were read, and never more than a chunk
// keeps; each lies inside the chunk with a finite place, an age within the lifetime and a stack
// of 1 to its maximum items. Saved again with the chunk's unloading, they leave the world and
// come back once more as the same number of drops holding the same number of items.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "drops/dropserver.h"
#include "dropfuzz.h"
#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "items/itemstack.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "world/chunkmanager.h"

namespace {

constexpr double CHUNK = 16384.0;
constexpr int32_t CX = 1, CY = -1;

struct Server {
    DropFuzz::Items items;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, nullptr};
    PlayerNS::PlayerServer players;
    DropNS::DropServer drops{chunks, collider, players};
};

Server& TheServer()
{
    static Server server;
    return server;
}

// The drops in the world and the items they hold; traps on a drop no record could have made.
void Check(Server& s, int32_t& count, int64_t& itemsHeld)
{
    count = 0;
    itemsHeld = 0;
    s.drops.Prepare();
    s.drops.ForEachLive([&](DropNS::Entity& d) {
        ++count;
        const double x = d.CentreX(), y = d.CentreY();
        if (!(x >= CX * CHUNK && x < (CX + 1) * CHUNK && y >= CY * CHUNK && y < (CY + 1) * CHUNK)) __builtin_trap();
        if (d.age < 0 || d.age > DropNS::Drop::LIFETIME) __builtin_trap();
        if (!d.itemStack || d.itemStack->GetStackSize() < 1 || d.itemStack->GetStackSize() > d.itemStack->MaxStackSize())
            __builtin_trap();
        itemsHeld += d.itemStack->GetStackSize();
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("droprecords");
    TheServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Server& s = TheServer();
    Kelvane::Json doc;
    try {
        Kelvane::ByteStream in;
        in.Borrow(data, static_cast<unsigned>(size));
        doc = Kelvane::FlatJson::Read(in);
    } catch (const std::exception&) {
        std::vector<std::string> diagnostics;
        doc = Kelvane::Json::Load(reinterpret_cast<const char*>(data), size, &diagnostics);
    }
    std::vector<Kelvane::Json> records;
    const Kelvane::Json* list = doc.IsArray() ? &doc : doc.TryGetMember("drops");
    if (list && list->IsArray())
        for (const Kelvane::Json& r : list->Elements()) records.push_back(r);
    else
        records.push_back(doc);

    const int32_t made = s.drops.RestoreChunkDrops(CX, CY, records);
    if (made < 0 || static_cast<size_t>(made) > records.size() || static_cast<size_t>(made) > DropNS::DropServer::MAX_CHUNK_RECORDS)
        __builtin_trap();
    int32_t count = 0;
    int64_t held = 0;
    Check(s, count, held);
    if (count != made) __builtin_trap();

    std::vector<Kelvane::Json> saved;
    s.drops.SaveChunkDrops(CX, CY, true, saved);
    if (static_cast<int32_t>(saved.size()) != made) __builtin_trap();
    int32_t left = 0;
    int64_t leftHeld = 0;
    Check(s, left, leftHeld);
    if (left != 0) __builtin_trap();
    if (s.drops.RestoreChunkDrops(CX, CY, saved) != made) __builtin_trap();
    int32_t again = 0;
    int64_t againHeld = 0;
    Check(s, again, againHeld);
    if (again != made || againHeld != held) __builtin_trap();
    s.drops.Clear();
    return 0;
}
