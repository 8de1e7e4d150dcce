/*
 * Gives each named block, preset, mod texture and config entry of a mod an id, then fills the
 * table entries those ids point at. Register must run before Initialize: it only records names and
 * grows the tables, so that a definition read later can refer to a name wherever it was declared.
 * Initialize then looks each name up again and writes into the entry of its id, taking mod
 * textures, presets and the config file before the blocks. Along the way the code shares the
 * loading mod, the texture load context and the loading counts with the readers it calls.
 */
#include "blocks/blockdatatable.h"

#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "blocks/wellknownblocks.h"
#include "content/textureloadcontext.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "utils/kvjson.h"

using Kelvane::Json;
using namespace BlockNS;

BlockDataTable* g_blockDataTable = nullptr;

namespace {

// The containers the first phase fills from the object folders.
constexpr int BLOCK_CONTAINER = 7;
constexpr int PRESET_CONTAINER = 8;
constexpr int MOD_TEXTURE_CONTAINER = 17;

// These relative names also open the message of a failure. CONFIG_FILE holds several kinds at
// once, so the preset and config steps each open it and take only their own members.
const char* const BLOCKS_FILE = "data\\blocks.json";
const char* const CONFIG_FILE = "data\\block_config.json";
const char* const TEXTURES_FILE = "data\\mod_textures.json";
// The data file's preset scripts are read below this folder; a preset folder's below its own.
const char* const SCRIPT_FOLDER = "scripts/";

// g_loadingMod names the mod whose names resolve first while its definitions are read.
struct LoadingModScope {
    // The mod that was current when the scope began. Putting it back, instead of null, lets scopes
    // nest, and the destructor does so when reading throws as well.
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

// Sizes a table to the root registry's count plus one, because entry 0 stands for "none". With 3
// names registered the table holds 4 entries and the ids 1 to 3 are valid indexes.
template <class T>
void ResizeTo(std::vector<T>& table, int kind)
{
    // Growing may move the records, so no reference into a table may be kept across a
    // registration.
    table.resize(static_cast<size_t>(RootRegistry(kind).Count()) + 1);
}

// Each member name of each object element of the array member `key` registered in the registry.
void RegisterMemberNames(const Json& config, const char* key, NameIdMapper& registry)
{
    for (const Json& element : config.Get(key).Elements())
        for (const Json::Member& member : element.Members()) registry.Register(member.first);
}

} // namespace

BlockDataTable::BlockDataTable()
{
    // The tables need their entry 0 before the pointer is published: Get falls back to blocks[0]
    // without checking that it exists.
    Reset();
    g_blockDataTable = this;
}

BlockDataTable::~BlockDataTable()
{
    // A newer table may have published itself before this one is destroyed; its pointer then
    // stays.
    if (g_blockDataTable == this) g_blockDataTable = nullptr;
    ClearWellKnownBlockNames();
}

// The writable access used while loading. Where Get falls back to record 0, this throws for an id
// outside the table, so a bad id cannot silently write into the shared empty record. Id 0 itself
// is accepted, and a write there would show up in each lookup that falls back.
BlockData& BlockDataTable::At(int id)
{
    if (id < 0 || static_cast<size_t>(id) >= blocks.size()) throw std::out_of_range("invalid vector<T> subscript");
    return blocks[static_cast<size_t>(id)];
}

// Group 0 and ids outside the table count as "no farm group" and give false; otherwise the group's
// item ids are searched one by one.
bool BlockDataTable::CanSeed(const BlockData& block, int itemId) const
{
    if (block.farmGroup <= 0 || static_cast<size_t>(block.farmGroup) >= farmGroups.size()) return false;
    for (int32_t id : farmGroups[static_cast<size_t>(block.farmGroup)])
        if (id == itemId) return true;
    return false;
}

// Compares names exactly and returns the first match. The pointer refers into oreGroups, so it
// must not be kept across a Reset.
const OreGroup* BlockDataTable::FindOreGroup(const std::string& name) const
{
    for (const OreGroup& group : oreGroups)
        if (group.name == name) return &group;
    return nullptr;
}

// Returns the tables to their state before any mod was registered, with BlockCount() at 0. The
// tool grades and the script maker are kept, as they are set from outside and are not content.
void BlockDataTable::Reset()
{
    // Ore groups are found by name and not by id, so this list gets no entry 0.
    oreGroups = Kelvane::ArrayList<OreGroup>();
    farmGroups.clear();
    hangGrowGroups.clear();
    growGroups.clear();
    placeChecks.clear();
    modTextures.clear();
    mapColors.clear();
    exParticles.clear();
    presets.clear();
    // Clearing before the resize matters: resize(1) alone would keep the old record 0 with
    // whatever it held.
    blocks.clear();
    // Entry 0 of each id-indexed table stands for "none".
    blocks.resize(1);
    mapColors.resize(1);
    presets.resize(1);
    modTextures.resize(1);
    exParticles.resize(1);
    placeChecks.resize(1);
    growGroups.resize(1);
    hangGrowGroups.resize(1);
    farmGroups.resize(1);
}

// ---- register phase ---------------------------------------------------------------------------

void BlockDataTable::Register(Mod& mod)
{
    // Block names come first because the map colors below take their size from the blocks table.
    RegisterBlockNames(mod);
    RegisterPresetNames(mod);
    RegisterModTextureNames(mod);
    // Keeps one color per block id. The "color" key of a block writes to this table with a checked
    // index and would throw if it were shorter than the blocks table.
    mapColors.resize(blocks.size());
    RegisterConfigNames(mod);
}

namespace {

// Registers the names of a data file and then of a folder container, resizing after each name.
void RegisterNames(Mod& mod, const char* file, const TopoData& container, int kind, const std::function<void()>& resize)
{
    // Names go into the mod's own registry, while the resize callback measures the root registry.
    NameIdMapper& registry = mod.registries[static_cast<size_t>(kind)];
    int done = 0;
    try {
        const Json json = ReadModDataFileStrict(mod, file);
        const int total = ContentFiles::CountDefinitions(json) + static_cast<int>(container.ordered.size());
        registry.Reserve(static_cast<size_t>(total));
        ContentFiles::ForEachDefinition(json, [&](const std::string& name, const Json&) {
            registry.Register(name);
            // Resizing after each name keeps the table as long as the registry even if a later
            // name throws.
            resize();
            SetLoadingCounts(++done, total);
        });
    } catch (const std::exception& e) {
        ThrowReaderError(file, "Register", e);
    }
    // Here done equals the number of names in the file, so the total is the same as before: 5
    // names in the file and 3 in the folder give 8 both times.
    const int total = done + static_cast<int>(container.ordered.size());
    for (const TopoData::ElementPtr& element : container.ordered) {
        try {
            registry.Register(element->id);
            resize();
        } catch (const std::exception& e) {
            // Each folder element has its own try, so that the message names the definition at
            // fault and not the data file.
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
}

} // namespace

void BlockDataTable::RegisterBlockNames(Mod& mod)
{
    RegisterNames(mod, BLOCKS_FILE, mod.contents[BLOCK_CONTAINER], ModKind::BLOCK,
                  [this] { ResizeTo(blocks, ModKind::BLOCK); });
}

// Presets sit under the "presets" member of the config file and not at its top level, so
// RegisterNames cannot walk them. File and folder presets share one registry and one table, the
// file's being registered first.
void BlockDataTable::RegisterPresetNames(Mod& mod)
{
    NameIdMapper& registry = mod.registries[ModKind::BLOCK_CONFIG];
    try {
        const Json config = ReadModDataFileStrict(mod, CONFIG_FILE);
        for (const Json& element : config.Get("presets").Elements())
            for (const Json::Member& member : element.Members()) {
                registry.Register(member.first);
                ResizeTo(presets, ModKind::BLOCK_CONFIG);
            }
    } catch (const std::exception& e) {
        ThrowReaderError(CONFIG_FILE, "Register", e);
    }
    for (const TopoData::ElementPtr& element : mod.contents[PRESET_CONTAINER].ordered) {
        try {
            registry.Register(element->id);
            ResizeTo(presets, ModKind::BLOCK_CONFIG);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
    }
}

void BlockDataTable::RegisterModTextureNames(Mod& mod)
{
    RegisterNames(mod, TEXTURES_FILE, mod.contents[MOD_TEXTURE_CONTAINER], ModKind::MOD_TEXTURE,
                  [this] { ResizeTo(modTextures, ModKind::MOD_TEXTURE); });
}

void BlockDataTable::RegisterConfigNames(Mod& mod)
{
    try {
        const Json config = ReadModDataFileStrict(mod, CONFIG_FILE);
        // A file without an object at its top leaves these tables at the size they already have.
        if (!config.IsObject()) return;
        // Each of these five kinds has its own registry and its own table, which is resized once
        // all of its names are in.
        RegisterMemberNames(config, "exParticles", mod.registries[ModKind::BLOCK_PARTICLE]);
        ResizeTo(exParticles, ModKind::BLOCK_PARTICLE);
        RegisterMemberNames(config, "growGroups", mod.registries[ModKind::GROW_GROUP]);
        ResizeTo(growGroups, ModKind::GROW_GROUP);
        RegisterMemberNames(config, "hangGrowGroups", mod.registries[ModKind::HANG_GROW_GROUP]);
        ResizeTo(hangGrowGroups, ModKind::HANG_GROW_GROUP);
        RegisterMemberNames(config, "farmGroups", mod.registries[ModKind::FARM_GROUP]);
        ResizeTo(farmGroups, ModKind::FARM_GROUP);
        RegisterMemberNames(config, "placeChecks", mod.registries[ModKind::PLACE_CHECK]);
        ResizeTo(placeChecks, ModKind::PLACE_CHECK);
        // Groups and sub-groups are lists of plain strings. Only their ids are used, so they have
        // no table to resize.
        for (const Json& name : config.Get("groups").Elements()) mod.registries[ModKind::BLOCK_GROUP].Register(name.ToString());
        for (const Json& name : config.Get("subGroups").Elements())
            mod.registries[ModKind::BLOCK_SUB_GROUP].Register(name.ToString());
    } catch (const std::exception& e) {
        ThrowReaderError(CONFIG_FILE, "Register", e);
    }
}

// ---- initialize phase -------------------------------------------------------------------------

void BlockDataTable::Initialize(Mod& mod)
{
    // Lasts to the end of the phase, so names in all four steps resolve with this mod as the
    // loading one.
    LoadingModScope loading(mod);
    InitializeModTextures(mod);
    // Presets must be filled before the blocks, since ReadBlock applies them as soon as it meets a
    // "preset" key.
    InitializePresets(mod);
    try {
        // The other steps word their own failures with the file or path concerned; this one gets
        // its wording here.
        InitializeConfig(mod);
    } catch (const std::exception& e) {
        ThrowReaderError(CONFIG_FILE, "Initialize", e);
    }
    InitializeBlocks(mod);
}

void BlockDataTable::InitializeModTextures(Mod& mod)
{
    const TopoData& folder = mod.contents[MOD_TEXTURE_CONTAINER];
    // Passed by reference through both calls, so the count runs on from the file into the folder:
    // 4 and 3 definitions count up to 7.
    int done = 0;
    auto read = [&](const std::string& name, const Json& definition) { ReadModTexture(mod, name, definition); };
    ContentFiles::ReadDataFile(mod, TEXTURES_FILE, "Register", done, static_cast<int>(folder.ordered.size()), read);
    ContentFiles::ReadFolder(mod, folder, "Initialize", done, read);
}

void BlockDataTable::ReadModTexture(Mod& mod, const std::string& name, const Json& definition)
{
    // The name must have been registered in the first phase; the checked access throws if its id
    // has no entry.
    const int id = mod.registries[ModKind::MOD_TEXTURE].GetID(name);
    ModTextureData& t = modTextures.at(static_cast<size_t>(id));
    ContentFiles::LoadTexture(t.textureData, definition.Get("textureData").ToIString(), 2);
    // A key that is absent or not a number leaves the record's value as it is; the flags and
    // tagUsage below follow the same rule for their types.
    auto number = [&](const char* key, int32_t& out) {
        const Json& v = definition.Get(key);
        if (v.IsNumber()) out = v.ToInt();
    };
    number("width", t.width);
    number("height", t.height);
    number("frameXs", t.frameXs);
    number("frameYs", t.frameYs);
    number("frameSpeed", t.frameSpeed);
    const Json& loop = definition.Get("loopPlay");
    if (loop.IsBoolean()) t.loopPlay = loop.ToBool();
    const Json& disabled = definition.Get("userDisabled");
    if (disabled.IsBoolean()) t.userDisabled = disabled.ToBool();
    const Json& tagUsage = definition.Get("tagUsage");
    if (tagUsage.IsString()) t.tagUsage = EnumNames::TagUsage.Get(tagUsage.ToString());
}

void BlockDataTable::InitializePresets(Mod& mod)
{
    const TopoData& folder = mod.contents[PRESET_CONTAINER];
    int done = 0;
    try {
        const Json config = ReadModDataFileStrict(mod, CONFIG_FILE);
        // A reference into config, which therefore has to outlive the walk below.
        const Json& list = config.Get("presets");
        const int total = ContentFiles::CountDefinitions(list) + static_cast<int>(folder.ordered.size());
        // The context is set and cleared by hand here, because ReadDataFile walks whole files and
        // not one member of a file.
        g_textureLoadContext.Set(mod.modPath, "textures/");
        ContentFiles::ForEachDefinition(list, [&](const std::string& name, const Json& definition) {
            ReadPreset(mod, name, definition, SCRIPT_FOLDER);
            SetLoadingCounts(++done, total);
        });
        g_textureLoadContext.Set("", "");
    } catch (const std::exception& e) {
        // Must come before the rethrow, which leaves the function; otherwise later loads would
        // still resolve against this mod's textures.
        g_textureLoadContext.Set("", "");
        ThrowReaderError(CONFIG_FILE, "Register", e);
    }
    // ReadFolderIn is used instead of ReadFolder because a preset needs its own folder as the
    // start of its script paths.
    ContentFiles::ReadFolderIn(mod, folder, "Initialize", done,
                               [&](const std::string& name, const Json& definition, const std::string& where) {
                                   ReadPreset(mod, name, definition, where);
                               });
}
