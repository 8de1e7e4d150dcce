#pragma once
// BlockNS::ActionClient: the client's block actions. Once per in-game tick it scans the units
// around the view for blocks that want screen updates and for lava surfaces (the full scan only
// when the block renderer re-prepared its view; between scans the units found last are updated
// again, each re-checked), and it answers the checks the client makes before it asks the server
// to place or dig, and before a packet recreates a block entity.
//
// A listed unit's screen update, in order: the particle emitters of its block's group, the native
// screen behaviour its block names (client/screenbehaviours.h), then its client script's
// "UpdateScreen" (x, y, the frame count). A lava surface now and then throws a falling flame and
// pops with the sound "lavapop". Random draws are taken even where no effect results, so the
// sequence stays the game's. Both lists hold at most MAX_UNITS units; further units are not
// listed. Main thread only.
#include <array>
#include <cstdint>
#include <functional>

#include "client/screenbehaviours.h"

#include "world/unit.h"

class ClientCamera;
class SoundRegistry;
namespace NpcNS {
class Npc;
}
namespace PlayerNS {
class PlayerClient;
}
namespace WorldNS {
class ChunkManager;
class WorldMap;
} // namespace WorldNS

namespace BlockNS {

struct BlockData;

struct BlockEntityDescriptor {
    int32_t kind = 0;
    int32_t id = 0;
    bool present = false;
    bool operator==(const BlockEntityDescriptor& o) const { return kind == o.kind && id == o.id && present == o.present; }
};

class ActionClient {
public:
    static constexpr int MAX_UNITS = 65536;
    // The scan reaches this many units left of and above the view.
    static constexpr int SCAN_MARGIN = 32;

    explicit ActionClient(WorldNS::WorldMap& map);

    // The systems it reads: the camera (its view in units bounds the scan), the client's players
    // (the placement check), the sound registry ("lavapop"; null: no sound). The effects and the
    // lighting come through SetEffects, the NPCs through SetNpcs.
    void SetManagers(const ClientCamera* camera, PlayerNS::PlayerClient* players, SoundRegistry* sounds);
    // Where the screen updates' particles go and their light is added (null, empty: none), and
    // the lighting's level at a unit that light-checked emitters read (empty: 0 everywhere).
    using LightLevel = std::function<int32_t(int32_t x, int32_t y)>;
    void SetEffects(EffectNS::Effect* effects, decltype(ScreenContext::light) light, LightLevel level);
    // The client's NPCs, whose bodies a solid block may not be placed over (null: none).
    void SetNpcs(NpcNS::Npc* npcs) { m_npcs = npcs; }
    void Reset();
    // One tick: rendererRefreshed is the block renderer's refresh flag (the view was prepared
    // again), which gates the rebuild of the lists.
    void Update(bool rendererRefreshed);

    bool CanPlaceFront(int x, int y, int id, bool exclusive, bool skipBodies, bool ignoreSupport);
    bool CanDigFront(int x, int y);
    bool HasWall(int x, int y);
    bool IsEntityBlockAt(int x, int y, const BlockEntityDescriptor& descriptor);

    int ScreenUnitCount() const { return m_screenUnitCount; }
    int LavaUnitCount() const { return m_lavaUnitCount; }
    const WorldNS::MapPos& ScreenUnit(int i) const { return m_screenUnits[static_cast<size_t>(i)]; }
    const WorldNS::MapPos& LavaUnit(int i) const { return m_lavaUnits[static_cast<size_t>(i)]; }
    int32_t FrameCount() const { return m_frameCount; }
    // The "UpdateScreen" hooks that raised (each reported by the Lua callback).
    int64_t ScreenHookFailures() const { return m_screenHookFailures; }
    // How many native screen behaviours ran.
    int64_t ScreenBehaviourRuns() const { return m_screenBehaviourRuns; }
    // How many lava pops asked for their sound (for tests and the log).
    int64_t LavaPopSounds() const { return m_lavaPopSounds; }

private:
    void Rebuild();
    bool NeedsScreenUpdate(uint32_t frontId) const;
    void UpdateLava();
    void UpdateScreenUnits();
    void EmitParticles(const BlockData& block, const WorldNS::Unit& unit, int x, int y);

    WorldNS::WorldMap& m_map;
    WorldNS::ChunkManager& m_chunks;
    const ClientCamera* m_camera = nullptr;
    PlayerNS::PlayerClient* m_players = nullptr;
    NpcNS::Npc* m_npcs = nullptr;
    SoundRegistry* m_sounds = nullptr;
    ScreenContext m_screen;
    LightLevel m_lightLevel;
    std::array<WorldNS::MapPos, MAX_UNITS> m_screenUnits{};
    std::array<WorldNS::MapPos, MAX_UNITS> m_lavaUnits{};
    int m_screenUnitCount = 0;
    int m_lavaUnitCount = 0;
    int32_t m_frameCount = 0;
    int64_t m_screenHookFailures = 0;
    int64_t m_lavaPopSounds = 0;
    int64_t m_screenBehaviourRuns = 0;
};

} // namespace BlockNS
