#pragma once
// The NPC type registry: NPC types from "data\npcs.json" and the "npcs" object folder (content
// container 0), NPC AIs from the "ai" array of "data\npc_config.json" and the "npc_ai" object
// folder (container 1, linked by "defaultAI" in the mod's content phase). The loader runs
// Register for every mod, binds the well-known names, starts the set-up machine and then runs
// Initialize for every mod; the tables hold one record per registered id plus record 0, which
// keeps its defaults.
//
// The scripts belong to the script host, which stands above the NPCs: the registry holds them as
// NpcAIScript and NpcScriptData and makes them through an NpcScriptMaker the host implements.
// Without a maker an AI that names a script, or a type with "data", fails to load.
//
// Values out of their bounds (a box larger than a chunk, a speed no NPC can have) are refused
// with an error naming the file, the definition and the key.
//
// Filled on the loading thread; read-only afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "npcs/npctype.h"
#include "utils/kvjson.h"

class Mod;

// What the registry needs of the script host.
class NpcScriptMaker {
public:
    virtual ~NpcScriptMaker() = default;
    // The NPC script of one side (1 server, 0 client) for an AI's "script" object, whose "path"
    // is read below folder. Throws std::runtime_error when it cannot be found or registered.
    virtual std::shared_ptr<NpcAIScript> MakeScript(int side, Mod& mod, const Kelvane::Json& script,
                                                    const std::string& folder) = 0;
    // Runs the server script's "Setup" hook in the set-up machine with the loading mod operated,
    // and gives what the hook filled in (null when the module has none or no machine runs). A
    // hook that raises is reported with the mod and module and gives null.
    // counter: the registry's count of AIs so handled before, which names the module's local.
    virtual Kelvane::Json RunSetup(NpcAIScript& serverScript, Mod& mod, int counter) = 0;
    // A type's script data table.
    virtual std::shared_ptr<NpcScriptData> MakeData(const Kelvane::Json& value) = 0;
    // The script leaves the script host now (its registry goes).
    virtual void Retire(NpcAIScript& script) = 0;
};

// Sane bounds of the values of a type record; a value outside is refused.
namespace NpcBounds {
constexpr int32_t MAX_BOX = 1024;       // "width", "height", pixels
constexpr int32_t MAX_GFX = 4096;       // "gfxWidth", "gfxHeight", pixels
constexpr int32_t MAX_GFX_OFFSET = 4096; // "gfxOffsetX", "gfxOffsetY", either sign
constexpr int32_t MAX_FRAMES = 1024;    // "frames", "frameStyle"
constexpr int32_t MAX_FRAME_SPEED = 100000;
constexpr double MAX_SPEED = 256.0;     // "maxSpeed", "jumpForce": pixels per tick, either sign
constexpr double MAX_REAL = 1.0e6;      // the other real keys, either sign
} // namespace NpcBounds

class NpcRegistry : public ContentStore {
public:
    static constexpr int TYPE_CONTAINER = 0;
    static constexpr int AI_CONTAINER = 1;

    explicit NpcRegistry(NpcScriptMaker* maker = nullptr);
    ~NpcRegistry() override;
    NpcRegistry(const NpcRegistry&) = delete;
    NpcRegistry& operator=(const NpcRegistry&) = delete;

    // The loader's phases, once per mod in mod order.
    void Register(Mod& mod);
    void Initialize(Mod& mod);
    // Forgets every record; their scripts leave the script host.
    void Clear();
    void SetScriptMaker(NpcScriptMaker* maker) { m_maker = maker; }

    // One type or AI definition into its record (the registry's own steps; public for tests of
    // one definition). folder: where a script's path starts.
    void ReadType(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void ReadAI(Mod& mod, const std::string& name, const Kelvane::Json& definition, const std::string& folder);

    // A type and its AI made in code rather than read from a mod (tests, benchmarks): both are
    // appended and the type names the AI. Returns the type's id.
    int32_t AddType(NpcTypeRecord type, NpcAIRecord ai);

    size_t TypeCount() const { return m_types.size(); }
    size_t AICount() const { return m_ais.size(); }
    bool IsType(int id) const { return id >= 1 && static_cast<size_t>(id) < m_types.size(); }
    bool IsAI(int id) const { return id >= 1 && static_cast<size_t>(id) < m_ais.size(); }
    // The record of an id below the count (0 included); another throws std::out_of_range
    // "invalid vector<T> subscript".
    const NpcTypeRecord& Type(int id) const;
    const NpcAIRecord& AI(int id) const;
    NpcTypeRecord& Type(int id);
    NpcAIRecord& AI(int id);
    // The type's AI record (record 0 for an AI id the table does not hold).
    const NpcAIRecord& AIOf(const NpcTypeRecord& type) const;

    // How many AIs' Setup code the set-up machine has run; each gets its own local.
    int SetupCounter() const { return m_setupCounter; }

    // The tables sized to the root registries' counts (+ record 0): what registering a name does,
    // for tools and tests that make types without a mod.
    void ResizeTypes();
    void ResizeAIs();

private:
    void RegisterType(Mod& mod, const std::string& name);
    void RegisterAI(Mod& mod, const std::string& name);
    void LinkAI(Mod& mod, const std::string& name, const Kelvane::Json& definition);

    NpcScriptMaker* m_maker;
    std::vector<NpcTypeRecord> m_types;
    std::vector<NpcAIRecord> m_ais;
    int m_setupCounter = 0;
};

// The registry while the game's content stores exist, else null.
extern NpcRegistry* g_npcRegistry;

// The type record of an id, or null (no registry, or an id it does not hold).
const NpcTypeRecord* FindNpcType(int id);

// The NPC types native code refers to by name.
struct WellKnownNpcs {
    int32_t cow = 0;
    int32_t brownMushroomCow = 0;
    int32_t redMushroomCow = 0;
    int32_t sheep = 0;
    int32_t smallHellEater = 0;
    int32_t smallFireHellEater = 0;
    int32_t wormHead = 0;
    int32_t snowQueen = 0;
    int32_t whiteRabbit = 0;
};
extern WellKnownNpcs g_npcs;
// Binds g_npcs from the root NPC registry; a missing name throws "Cannot get id from key".
void WellKnownNpcNames();
void ClearWellKnownNpcs();
