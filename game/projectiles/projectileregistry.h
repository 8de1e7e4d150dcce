#pragma once
// ProjectileRegistry: the projectile types and projectile AIs that mods declare. Types come from
// "data\projectiles.json" and the "projectiles" object folder; AIs from the "ai" array of
// "data\projectile_config.json" and the "projectile_ai" object folder. Ids count from 1 in
// registration order in both tables; another mod's names carry its id and a colon.
//
// The eleven well-known projectiles are bound by name once every mod has registered; the ids of
// "tnt" and "fire_charge" are kept for native code.
//
// Filled on the loading thread; read-only afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "projectiles/projectilescripthost.h"
#include "projectiles/projectiletype.h"

namespace Kelvane {
class Json;
}
class Mod;

class ProjectileRegistry : public ContentStore {
public:
    // The mod's content containers of the "projectiles" and "projectile_ai" object folders.
    static constexpr int TYPE_CONTAINER = 2;
    static constexpr int AI_CONTAINER = 3;

    // maker: makes the AIs' script objects (null: scripts are kept as definitions only).
    explicit ProjectileRegistry(ProjectileNS::ScriptMaker* maker = nullptr);
    ~ProjectileRegistry() override;
    void SetScriptMaker(ProjectileNS::ScriptMaker* maker) { m_maker = maker; }
    ProjectileRegistry(const ProjectileRegistry&) = delete;
    ProjectileRegistry& operator=(const ProjectileRegistry&) = delete;

    // The loader's phases for one mod.
    void Register(Mod& mod);
    void Initialize(Mod& mod);

    int TypeCount() const { return static_cast<int>(m_types.size()) - 1; }
    int AICount() const { return static_cast<int>(m_ais.size()) - 1; }
    bool IsType(int id) const { return id > 0 && id <= TypeCount(); }
    bool IsAI(int id) const { return id > 0 && id <= AICount(); }
    // The row of an id in 1..count; another id throws std::out_of_range.
    const ProjectileNS::ProjectileTypeData& Type(int id) const;
    const ProjectileNS::ProjectileAIData& AI(int id) const;
    // The row of an id, or null for ids the table does not hold.
    const ProjectileNS::ProjectileTypeData* FindType(int id) const
    {
        return IsType(id) ? &m_types[static_cast<size_t>(id)] : nullptr;
    }
    const ProjectileNS::ProjectileAIData* FindAI(int id) const
    {
        return IsAI(id) ? &m_ais[static_cast<size_t>(id)] : nullptr;
    }
    // The AI row of a type (null when either id is not in its table).
    const ProjectileNS::ProjectileAIData* FindAIOfType(int typeId) const
    {
        const ProjectileNS::ProjectileTypeData* type = FindType(typeId);
        return type ? FindAI(type->ai) : nullptr;
    }

    // Appends an unnamed row and returns its id: rows made by code (tests, benchmarks). A type's
    // netUpdate follows its AI's, as the loading sets it.
    int32_t AddAI(const ProjectileNS::ProjectileAIData& ai);
    int32_t AddType(const ProjectileNS::ProjectileTypeData& type);

    // Reads one AI or type definition into its row (the initialize phase's step; public for the
    // tests of single definitions). The row's id comes from the loading mod's mapper.
    void ReadAI(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void ReadType(Mod& mod, const std::string& name, const Kelvane::Json& definition);

private:
    void RegisterName(Mod& mod, const std::string& name);
    void RegisterAI(Mod& mod, const std::string& name);
    void LinkDefaultAI(Mod& mod, const std::string& name, const Kelvane::Json& definition);

    std::vector<ProjectileNS::ProjectileTypeData> m_types;
    std::vector<ProjectileNS::ProjectileAIData> m_ais;
    ProjectileNS::ScriptMaker* m_maker;
};

// The registry while the game's content stores exist, else null.
extern ProjectileRegistry* g_projectileRegistry;

// The ids native code creates; 0 until bound.
struct WellKnownProjectiles {
    int32_t tnt = 0;
    int32_t fireCharge = 0;
};
extern WellKnownProjectiles g_projectiles;

// Binds the eleven well-known projectile names (each must be registered: the mapper's error).
void WellKnownProjectileNames();
void ClearWellKnownProjectiles();
