// The orb records of chunk files under arbitrary input: the input is one chunk's entity document
// in its saved form (flat JSON) or, failing that, JSON text; its "exps" (or the value itself when
// it is an array) are brought back into a server's orbs as a loaded chunk's. Nothing may crash or
// throw; no more orbs come back than records were read, and never more than a chunk keeps; each
// lies inside the chunk with a finite place, an amount of 0 or more and an age of 0 or more.
// Saved again with the chunk's unloading, they leave the world and come back once more as the
// same number of orbs holding the same amounts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "orbs/orbserver.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "world/chunkmanager.h"

namespace {

constexpr double ORB_CHUNK = 16384.0;
constexpr int32_t ORB_CX = -2, ORB_CY = 3;

struct OrbServer {
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, nullptr};
    PlayerNS::PlayerServer players;
    ExperienceNS::ExperienceServer orbs{chunks, collider, players};
};

OrbServer& TheOrbServer()
{
    static OrbServer server;
    return server;
}

void CheckOrbs(OrbServer& s, int32_t& count, int64_t& amounts)
{
    count = 0;
    amounts = 0;
    s.orbs.Prepare();
    s.orbs.ForEachLive([&](ExperienceNS::Entity& o) {
        ++count;
        const double x = o.CentreX(), y = o.CentreY();
        if (!(x >= ORB_CX * ORB_CHUNK && x < (ORB_CX + 1) * ORB_CHUNK && y >= ORB_CY * ORB_CHUNK && y < (ORB_CY + 1) * ORB_CHUNK))
            __builtin_trap();
        if (o.amount < 0 || o.time < 0) __builtin_trap();
        amounts += o.amount;
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("orbrecords");
    TheOrbServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrbServer& s = TheOrbServer();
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
    const Kelvane::Json* list = doc.IsArray() ? &doc : doc.TryGetMember("exps");
    if (list && list->IsArray())
        for (const Kelvane::Json& r : list->Elements()) records.push_back(r);
    else
        records.push_back(doc);

    const int32_t made = s.orbs.RestoreChunkOrbs(ORB_CX, ORB_CY, records);
    if (made < 0 || static_cast<size_t>(made) > records.size() ||
        static_cast<size_t>(made) > ExperienceNS::ExperienceServer::MAX_CHUNK_RECORDS)
        __builtin_trap();
    int32_t count = 0;
    int64_t amounts = 0;
    CheckOrbs(s, count, amounts);
    if (count != made) __builtin_trap();

    // Orbs past their lifetime are not saved: the rest must come back whole.
    int32_t expired = 0;
    int64_t expiredAmounts = 0;
    s.orbs.ForEachLive([&](ExperienceNS::Entity& o) {
        if (o.time > ExperienceNS::Experience::LifetimeOf(o)) {
            ++expired;
            expiredAmounts += o.amount;
        }
    });
    std::vector<Kelvane::Json> saved;
    s.orbs.SaveChunkOrbs(ORB_CX, ORB_CY, true, saved);
    if (static_cast<int32_t>(saved.size()) != made - expired) __builtin_trap();
    int32_t left = 0;
    int64_t leftAmounts = 0;
    CheckOrbs(s, left, leftAmounts);
    (void)leftAmounts;
    if (left != 0) __builtin_trap();
    s.orbs.Clear();
    if (s.orbs.RestoreChunkOrbs(ORB_CX, ORB_CY, saved) != made - expired) __builtin_trap();
    int32_t again = 0;
    int64_t againAmounts = 0;
    CheckOrbs(s, again, againAmounts);
    if (again != made - expired || againAmounts != amounts - expiredAmounts) __builtin_trap();
    s.orbs.Clear();
    return 0;
}
