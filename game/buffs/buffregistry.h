#pragma once
// BuffRegistry: the buff types that mods declare in "data\buffs.json" and the "buffs" object
// folder. A type is a name, an id (from 1 in registration order; a mod other than the base mod
// registers under its mod id and a colon) and an icon. What a buff does belongs to the entities
// that carry it; the lists of active buffs are BuffList.
//
// The well-known buffs native code refers to are bound by name once every mod has registered; a
// missing one stops the loading.
//
// Filled on the loading thread; read-only afterwards, on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "graphics/texture.h"

namespace Kelvane {
class Json;
}
class Mod;

struct BuffType {
    // Empty until the initialize phase loads a "textureData" icon.
    Kelvane::TextureLocation icon;
    bool hasIcon = false;
};

class BuffRegistry : public ContentStore {
public:
    // The mod's content container of the "buffs" object folder.
    static constexpr int CONTAINER = 6;

    BuffRegistry();
    ~BuffRegistry() override;
    BuffRegistry(const BuffRegistry&) = delete;
    BuffRegistry& operator=(const BuffRegistry&) = delete;

    void Register(Mod& mod);
    void Initialize(Mod& mod);

    // Always (count + 1) rows; row 0 unused.
    int Count() const { return static_cast<int>(m_types.size()) - 1; }
    bool IsBuff(int id) const { return id > 0 && id <= Count(); }
    // The row of an id, or null for 0 and ids the table does not hold.
    const BuffType* Find(int id) const { return IsBuff(id) ? &m_types[static_cast<size_t>(id)] : nullptr; }
    // Gives a registered buff an icon made elsewhere (tools, and tests without a graphics device);
    // false for an id that names no buff.
    bool SetIcon(int id, const Kelvane::TextureLocation& icon);

private:
    void RegisterBuff(Mod& mod, const std::string& name);
    void InitializeBuff(Mod& mod, const std::string& name, const Kelvane::Json& definition);

    std::vector<BuffType> m_types;
};

// The registry while the game's content stores exist, else null.
extern BuffRegistry* g_buffRegistry;

// The number of registered buff names (the highest buff id), 0 while none are.
int32_t RegisteredBuffCount();
// Whether the id names a registered buff.
bool IsRegisteredBuff(int32_t id);
// The JSON string of a buff's full registered name; null for an id that names none.
Kelvane::Json BuffIdToJson(int32_t id);

// The ids of the buffs native code refers to; 0 until bound.
struct WellKnownBuffs {
    int32_t fire = 0, fireDefense = 0, glowing = 0, happiness = 0, healthBoost = 0, hunger = 0, hurt = 0,
            invisibility = 0, levitation = 0, miningFatique = 0, poison = 0, regeneration = 0, resistance = 0,
            sadness = 0, slowFalling = 0, slowMining = 0, speed = 0, strength = 0, waterBreathing = 0, weak = 0,
            wither = 0, healthCold = 0;
};
extern WellKnownBuffs g_buffs;

// The 29 names every game must register, in binding order.
const std::vector<const char*>& WellKnownBuffNameList();
// Binds the well-known buff names (each must be registered: "Cannot get id from key: ...").
void WellKnownBuffNames();
void ClearWellKnownBuffs();
