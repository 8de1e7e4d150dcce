#pragma once
// SkinRegistry: the player skins that mods define in "data\skins.json" and in their "skins"
// object folder. The register phase gives every skin name its id (ids from 1 in registration
// order over all mods); the initialize phase reads each skin: the six textures of the figure
// (head, body, legs, hair, cloth, pants), whether it is female, its display name, its authors and
// free script data. Accounts keep a skin by name; the player's skeleton and the account page's
// previews take their textures from it.
//
// Filled on the loading thread before the game data are marked loaded; read-only afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "graphics/texture.h"
#include "utils/kvjson.h"

class Mod;

struct Skin {
    Kelvane::TextureLocation headTexture, bodyTexture, legTexture, hairTexture, clothTexture, pantTexture;
    bool isFemale = false;
    // "Unknown" when the definition leaves it empty.
    std::string name;
    std::vector<std::string> authors;
    Mod* mod = nullptr;
    // The definition's "data" for scripts (hasData false: none).
    bool hasData = false;
    Kelvane::Json data;
};

class SkinRegistry : public ContentStore {
public:
    // The skin an unknown id stands for.
    static constexpr const char* DEFAULT_SKIN = "skin_22";

    SkinRegistry();
    ~SkinRegistry() override;
    SkinRegistry(const SkinRegistry&) = delete;
    SkinRegistry& operator=(const SkinRegistry&) = delete;

    // Register phase of one mod: the names of "data\skins.json", then those of the "skins"
    // container. Errors read "data\skins.json Register Error:\n..." or "<object path> Register
    // Error:\n...".
    void Register(Mod& mod);
    // Initialize phase: every definition of the file (errors worded "Register Error" as in the
    // first phase), then the container's ("<object path> Initialize Error:\n...").
    void Initialize(Mod& mod);
    // Reads one skin definition into the record of the name's id in the mod's skin registry.
    void ReadSkin(Mod& mod, const std::string& name, const Kelvane::Json& definition);

    // The highest skin id.
    int32_t Count() const { return static_cast<int32_t>(m_skins.size()) - 1; }
    bool IsValidId(int64_t id) const { return id >= 1 && id <= Count(); }
    // The id to use for an id from an account, a packet or a script: the id itself when it names a
    // skin, else the default skin's id (0 when even that is not registered).
    int32_t ResolveId(int64_t id) const;
    // The record of ResolveId(id); record 0 (defaults) when nothing resolves.
    const Skin& Get(int64_t id) const { return m_skins[static_cast<size_t>(ResolveId(id))]; }
    // The record of an id; an id outside the table throws std::out_of_range.
    Skin& At(int64_t id);
    // The id of a registered skin name (the root registry's), 0 when none.
    int32_t FindId(const std::string& name) const;
    const std::vector<Skin>& Records() const { return m_skins; }
    // Sets the record of an id, growing the table (tests and tools without a mod).
    void SetRecord(int32_t id, const Skin& skin);

private:
    void RegisterName(Mod& mod, const std::string& name);
    std::vector<Skin> m_skins;
};

// The registry while the game's content stores exist, else null.
extern SkinRegistry* g_skinRegistry;
