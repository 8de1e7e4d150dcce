/*
 * Builds the skin table in two passes over each mod. The register pass maps names to ids and grows
 * the table to the root registry's count; the initialize pass looks each name's id up again and
 * fills the record there, so it must come second. Outside callers then reach records by id, and an
 * id that names no skin is turned into the default skin or, failing that, into record 0.
 */
#include "players/skinregistry.h"

#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/contentkinds.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/textureloadcontext.h"

using Kelvane::Json;

SkinRegistry* g_skinRegistry = nullptr;

namespace {

constexpr const char* SKINS_FILE = "data\\skins.json";
// The mod's container of the "skins" object folder.
constexpr int SKIN_CONTAINER = 15;
// Texture names in data load at the content loaders' scale: a texel covers 2 x 2 pixels.
constexpr int TEXTURE_SCALE = 2;

// Points into the given skin. Null for other keys lets the chain in ReadSkin go on to test
// "isFemale" and "name".
Kelvane::TextureLocation* TextureOf(Skin& skin, const std::string& key)
{
    if (key == "headTexture") return &skin.headTexture;
    if (key == "bodyTexture") return &skin.bodyTexture;
    if (key == "legTexture") return &skin.legTexture;
    if (key == "hairTexture") return &skin.hairTexture;
    if (key == "clothTexture") return &skin.clothTexture;
    if (key == "pantTexture") return &skin.pantTexture;
    return nullptr;
}

} // namespace

// The table starts with one default record, so index 0 exists and Count() is 0 before anything is
// registered.
SkinRegistry::SkinRegistry() : m_skins(1) { g_skinRegistry = this; }

SkinRegistry::~SkinRegistry()
{
    // A registry created later has taken the pointer over, and destroying this one must not clear
    // it.
    if (g_skinRegistry == this) g_skinRegistry = nullptr;
}

int32_t SkinRegistry::ResolveId(int64_t id) const
{
    if (IsValidId(id)) return static_cast<int32_t>(id);
    // The fallback is checked as well, because FindId gives 0 for a name that is not registered.
    const int32_t fallback = FindId(DEFAULT_SKIN);
    return IsValidId(fallback) ? fallback : 0;
}

Skin& SkinRegistry::At(int64_t id)
{
    // Unlike IsValidId, this accepts 0, the defaults record.
    if (id < 0 || static_cast<uint64_t>(id) >= m_skins.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_skins[static_cast<size_t>(id)];
}

int32_t SkinRegistry::FindId(const std::string& name) const { return RootRegistry(ModKind::SKIN).FindID(name); }

void SkinRegistry::SetRecord(int32_t id, const Skin& skin)
{
    // Id 0 is refused, so the record that Get falls back on keeps its defaults.
    if (id < 1) throw std::out_of_range("invalid vector<T> subscript");
    // Setting id 5 in a table of one record makes six, with 1 to 4 left at defaults. Growth may
    // move the records, so references taken earlier must not be kept.
    if (static_cast<size_t>(id) >= m_skins.size()) m_skins.resize(static_cast<size_t>(id) + 1);
    m_skins[static_cast<size_t>(id)] = skin;
}

void SkinRegistry::RegisterName(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::SKIN];
    registry.Register(name);
    // Sized by the root's count over all mods plus record 0: three names make four records.
    m_skins.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void SkinRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, SKINS_FILE, mod.contents[SKIN_CONTAINER],
                                [&](const std::string& name) { RegisterName(mod, name); });
}

void SkinRegistry::Initialize(Mod& mod)
{
    int done = 0;
    // The file's errors read "Register Error" in this phase too.
    ContentFiles::ReadDataFile(mod, SKINS_FILE, "Register", done,
                               static_cast<int>(mod.contents[SKIN_CONTAINER].ordered.size()),
                               [&](const std::string& name, const Json& data) { ReadSkin(mod, name, data); });
    ContentFiles::ReadFolder(mod, mod.contents[SKIN_CONTAINER], "Initialize", done,
                             [&](const std::string& name, const Json& data) { ReadSkin(mod, name, data); });
}

void SkinRegistry::ReadSkin(Mod& mod, const std::string& name, const Json& definition)
{
    Skin& skin = At(mod.registries[ModKind::SKIN].GetID(name));
    skin.mod = &mod;
    // A second definition for the same id overwrites only the keys it gives, while its authors are
    // added to those already listed.
    for (const Json::Member& member : definition.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        if (key == "authors") {
            for (const Json& author : value.Elements())
                skin.authors.push_back(author.IsString() ? author.ToString() : std::string());
        } else if (Kelvane::TextureLocation* texture = TextureOf(skin, key)) {
            ContentFiles::LoadTexture(*texture, Kelvane::IString(value.IsString() ? value.ToString() : std::string()),
                                      TEXTURE_SCALE);
        } else if (key == "isFemale") {
            if (value.IsBoolean()) skin.isFemale = value.ToBool();
        } else if (key == "name") {
            if (value.IsString()) skin.name = value.ToString();
        }
    }
    // Tested after the loop, since "name" may come at any place, be missing or not be a string.
    if (skin.name.empty()) skin.name = "Unknown";
    if (definition.IsObject() && definition.HasKey("data")) {
        skin.hasData = true;
        skin.data = definition.Get("data");
    }
}
