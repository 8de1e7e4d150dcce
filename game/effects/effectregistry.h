#pragma once
// EffectRegistry: the effect types and effect AIs that mods declare. Types (what an effect looks
// like and how it behaves: its texture grid, box, life, light and flags) come from
// "data\effects.json" and the "effects" object folder; AIs (a built-in native behaviour, a parent
// AI and a mod-data schema) from the "ai" array of "data\effect_config.json" and the "effect_ai"
// object folder. Ids count from 1 in registration order; a mod other than the base mod registers
// its names under its mod id and a colon.
//
// The well-known effect types that native code creates are bound by name once every mod has
// registered (a missing one stops the loading).
//
// Filled on the loading thread; read-only afterwards, by the client on the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "graphics/texture.h"

namespace Kelvane {
class Json;
}
class Mod;
namespace EffectNS {
class Effect;
struct Entity;
} // namespace EffectNS

// One effect type. Every field is zero, false or empty unless the definition sets it.
struct EffectType {
    int32_t ai = 0;
    Kelvane::TextureLocation textureData;
    int32_t width = 0, height = 0;
    int32_t gfxOffsetX = 0, gfxOffsetY = 0;
    int32_t gfxWidth = 0, gfxHeight = 0;
    int32_t frameStyles = 0;
    int32_t frameStyle = 0;
    int32_t frames = 0;
    int32_t frameSpeed = 0;
    int32_t disappearTime = 0;
    int32_t drawPrio = 0;
    // lightAlpha, lightRed, lightGreen, lightBlue.
    uint8_t lightColor[4] = {0, 0, 0, 0};
    bool isForeground = false;
    bool isLighting = false;
    bool gravity = false;
    bool collisionWithBlocks = false;
    bool fadeAlpha = false;
    bool fadeScale = false;
    bool slowSpeed = false;
    bool slowRotateSpeed = false;
    bool fixByBlocks = false;
    // The mod-data type of the type's AI.
    int32_t userDataType = 0;

    // Applies one member of a definition. Numbers take integers or truncated floats, flags only
    // booleans; "lightColor" takes exactly four numbers (low 8 bits each); "textureData" loads
    // through the texture context at scale 2; "ai" names an AI of the loading mod. A value of
    // another type leaves the field as it was; unknown keys are ignored.
    void ReadKey(Mod& mod, const std::string& key, const Kelvane::Json& value);
};

// A built-in effect behaviour, run once per client tick for each effect of an AI that names it.
using NativeEffectAI = void (*)(EffectNS::Effect& effects, EffectNS::Entity& effect);
// The built-in behaviours by name ("Gore_AI", "Explosion_AI", "Flow_AI", "Chast_AI"); null for another
// name.
NativeEffectAI FindNativeEffectAI(const std::string& name);

struct EffectAI {
    NativeEffectAI native = nullptr;
    // The AI's mod-data type, 0 for none.
    int32_t userDataType = 0;
};

class EffectRegistry : public ContentStore {
public:
    // The mod's content containers of the "effects" and "effect_ai" object folders.
    static constexpr int TYPE_CONTAINER = 4;
    static constexpr int AI_CONTAINER = 5;

    EffectRegistry();
    ~EffectRegistry() override;
    EffectRegistry(const EffectRegistry&) = delete;
    EffectRegistry& operator=(const EffectRegistry&) = delete;

    // The loader's phases for one mod.
    void Register(Mod& mod);
    void Initialize(Mod& mod);

    // Always (count + 1) rows; row 0 unused.
    int TypeCount() const { return static_cast<int>(m_types.size()) - 1; }
    int AICount() const { return static_cast<int>(m_ais.size()) - 1; }
    bool IsType(int id) const { return id > 0 && id <= TypeCount(); }
    // The row of an id in 1..count; another id throws std::out_of_range.
    const EffectType& Type(int id) const;
    EffectType& Type(int id);
    const EffectAI& AI(int id) const;
    // The row of an id, or null for 0 and ids the table does not hold.
    const EffectType* FindType(int id) const { return IsType(id) ? &m_types[static_cast<size_t>(id)] : nullptr; }
    const EffectAI* FindAI(int id) const
    {
        return id > 0 && id <= AICount() ? &m_ais[static_cast<size_t>(id)] : nullptr;
    }

    // Appends an unnamed row and returns its id: types and AIs made by code rather than mods
    // (tests, tools).
    int32_t AddType(const EffectType& type);
    int32_t AddAI(const EffectAI& ai);

private:
    void RegisterType(Mod& mod, const std::string& name);
    void RegisterAI(Mod& mod, const std::string& name);
    void ReadAIInheritance(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void InitializeAI(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void InitializeType(Mod& mod, const std::string& name, const Kelvane::Json& definition);

    std::vector<EffectType> m_types;
    std::vector<EffectAI> m_ais;
};

// The registry while the game's content stores exist, else null.
extern EffectRegistry* g_effectRegistry;

// The type ids of the well-known effects that native code creates; 0 until bound.
struct WellKnownEffects {
    int32_t fallenFlameStar = 0, fire = 0, fireSmoke = 0, chastingWord = 0, chip = 0, liquidParticular = 0,
            redstoneSmoke = 0, heal = 0, flameStar = 0, smoke = 0, whiteSmoke = 0, fireFlame = 0, explosion = 0,
            star = 0, arrowParticular = 0, laserFlash = 0, flowParticular = 0, flash2 = 0, enderFlash = 0,
            potBreak = 0, expParticular = 0, poison = 0;
};
extern WellKnownEffects g_effects;

// Binds the well-known effect names (each must be registered: "Cannot get id from key: ...").
void WellKnownEffectNames();
void ClearWellKnownEffects();
