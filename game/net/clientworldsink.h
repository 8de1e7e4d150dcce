#pragma once
// ClientWorldSink: what the client-bound packet reader changes in the client's world. The client
// world implements it and hands it to the reader once; every packet of the world, the clock, the
// environment, the rules, the sounds and the block animations acts through it, after the reader
// has checked the packet against the tables and the bytes it carries. A packet that fails a check
// never reaches the sink: the reader logs it and drops it whole.
//
// Main thread only, inside the client's network update.
//
//   id        what the reader does with the sink
//   3, 10     ChunkSync(): a chunk is announced or withdrawn
//   48, 49    ChunkSync(): a whole section arrives (inflated on its workers) or is emptied
//   51, 52    ChunkSync(): one cell, or the liquid amounts of a section's cells, change
//   11        WorldData(): realDayTime, daySpeed and dayTime
//   35        Environment(): the biome and background (with their fade) and lightning;
//             WorldData(): windSpeed, isOnWeather and weatherRate
//   73        WorldData(): noPvp, noBlowTiles and gameMode (0 survival, 1 creative, 2 adventure),
//             then OnWorldRules()
//   18        PlaySound(): the sound is marked to play
//   58        AddBlockAnimation(): one animation for the block renderer's list
//   29-31, 80 Drops(): a drop's copy is made, moved, removed or given its state
//   26-28, 79 Orbs(): an orb's copy is made, moved, removed or given its state
//   32-34     Trees(): a falling tree segment's copy is made, moved or removed
//   20, 21    AddTipRecord(): a tip of an item, experience or a level, or a floating number
//   37-47, 75-78, 92-94 Npcs(): an NPC's copy is made, moved, removed or changed
//   50        SetCrackStage(): a unit's crack stage (0..5) for the dig list's crack lists
//   19        PlayEffectEvent(): an effect event's burst (unknown kinds show nothing)
//   81        CreateEffect(): a script's effect (unknown types show nothing)
//   97        SpawnExplosion(): an explosion's burst
//   96        AddFloatingText(): a text floating over the world (an empty one adds nothing)
#include <cstdint>
#include <string>

#include "blockentities/entitykinds.h"
#include "effects/effectevent.h"

namespace TreeNS {
class TreeClient;
}
namespace WorldNS {
class ClientChunkSync;
class Data;
} // namespace WorldNS
namespace EnvirmentNS {
class EnvirmentClient;
}
namespace DropNS {
class DropClient;
}
namespace ProjectileNS {
class ProjectileClient;
}
namespace NpcNS {
class NpcClient;
}
namespace ExperienceNS {
class ExperienceClient;
}
namespace TipNS {
struct TipRecord;
}

// A block animation as client-bound 58 carries it (36 bytes, little-endian):
//   0 int32 counter, 4 int32 0, 8 int32 firstFrame, 12 int32 frameCount, 16 int32 ticksPerFrame,
//   20 int32 x (unit), 24 int32 y (unit), 28 int32 value, 32 byte countUp (1 up, 0 down),
//   33 byte done (0 when sent), 34 two zero bytes.
// The reader hands on only records that can run: ticksPerFrame >= 1, frameCount >= 1,
// frameCount x ticksPerFrame within int32, the counter within 0 .. frameCount x ticksPerFrame,
// countUp 0 or 1 and done 0.
struct BlockAnimationRecord {
    static constexpr int SIZE = 36;
    int32_t counter = 0;
    int32_t firstFrame = 0;
    int32_t frameCount = 0;
    int32_t ticksPerFrame = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t value = 0;
    bool countUp = false;
};

class ClientWorldSink {
public:
    virtual ~ClientWorldSink() = default;

    // The client's copy of the world's description: the clock, the weather values and the rules.
    virtual WorldNS::Data& WorldData() = 0;
    // The client's chunks: client-bound 3, 10, 48, 49, 51 and 52 are read by it.
    virtual WorldNS::ClientChunkSync& ChunkSync() = 0;
    // The in-game environment (net/envirmentclient.h).
    virtual EnvirmentNS::EnvirmentClient& Environment() = 0;

    // The sound table's size: ids 1 .. SoundCount() - 1 are sounds; 0 when there is no table (the
    // reader then drops every client-bound 18).
    virtual int32_t SoundCount() const = 0;
    // Client-bound 18 with a checked id: the sound is marked to play in the next sound update.
    virtual void PlaySound(int32_t soundId) = 0;
    // A random sound of the group "thunder" on this client (a lightning flash begins).
    virtual void PlayThunder() = 0;

    // Client-bound 58 with a checked record: appended to the block renderer's animation list.
    virtual void AddBlockAnimation(const BlockAnimationRecord& record) = 0;

    // Client-bound 82, 83 and 84 with a checked description: the mirror of the unit's block
    // entity is placed, removed, or placed and given a new one's state.
    virtual void PlaceBlockEntity(int32_t /*x*/, int32_t /*y*/, const BlockNS::EntityDescription& /*d*/) {}
    virtual void RemoveBlockEntity(int32_t /*x*/, int32_t /*y*/) {}
    virtual void CopyBlockEntity(int32_t /*x*/, int32_t /*y*/, const BlockNS::EntityDescription& /*d*/) {}

    // Client-bound 50: the crack of the unit's front (or wall) takes the stage, clamped to 0..5.
    virtual void SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage) = 0;
    // Client-bound 73 stored new rules in WorldData().
    virtual void OnWorldRules() {}

    // The client's drops (client-bound 29, 30, 31, 80); null: those packets are read and dropped.
    virtual DropNS::DropClient* Drops() { return nullptr; }
    // The client's NPCs (client-bound 37-41, 43, 44, 46, 47, 75-78, 92-94); null: those packets
    // are read by their shapes and dropped.
    virtual NpcNS::NpcClient* Npcs() { return nullptr; }
    // The client's experience orbs (client-bound 26, 28, 79); null: those packets are read and
    // dropped.
    virtual ExperienceNS::ExperienceClient* Orbs() { return nullptr; }
    // The client's falling tree segments (client-bound 32, 34); null: those packets are read and
    // dropped.
    virtual TreeNS::TreeClient* Trees() { return nullptr; }
    // Client-bound 20 (number false) and 21 (true) with a finite position and, for an item tip, a
    // registered item.
    virtual void AddTipRecord(const TipNS::TipRecord& /*record*/, bool /*number*/) {}
    // The client's projectiles (client-bound 22-25, 45, 72, 74); null: those packets are read by
    // their shapes and dropped.
    virtual ProjectileNS::ProjectileClient* Projectiles() { return nullptr; }
    // The effects the server causes: client-bound 19, 81 (the effect's centre, speeds, spin,
    // scale, opacity, tint 0xAABBGGRR, life and gravity) and 97.
    virtual void PlayEffectEvent(const EffectEvent& /*event*/) {}
    virtual void CreateEffect(int32_t /*type*/, double /*centreX*/, double /*centreY*/, double /*speedX*/,
                              double /*speedY*/, double /*rotateSpeed*/, double /*scale*/, double /*alpha*/,
                              uint32_t /*tint*/, int32_t /*disappearTime*/, bool /*gravity*/)
    {
    }
    virtual void SpawnExplosion(double /*x*/, double /*y*/) {}
    // Client-bound 96 with a finite position and a text that is not empty.
    virtual void AddFloatingText(const std::string& /*text*/, double /*x*/, double /*y*/, uint8_t /*red*/,
                                 uint8_t /*green*/, uint8_t /*blue*/)
    {
    }
};
