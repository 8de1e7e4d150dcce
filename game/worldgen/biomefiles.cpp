// The biome registry's two loading phases: the names of biome types and biomes, then the
// definitions, extensions and wall spawns of every mod.
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "blocks/blockfiles.h"
#include "blocks/jsonreaders.h"
#include "content/contentkinds.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "utils/kvjson.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"

using Kelvane::Json;

namespace BiomeNS {

namespace {

constexpr const char* BIOME_TYPES_FILE = "data\\biome_types.json";
constexpr const char* BIOMES_FILE = "data\\biomes.json";
constexpr const char* EXTENSIONS_FILE = "data\\biomes_externs.json";
constexpr const char* SPAWNS_FILE = "data\\spawns.json";
// The mod's containers of the "biome_types", "biomes" and "spawns" object folders.
constexpr int BIOME_TYPE_CONTAINER = 19;
// Positions in mod.contents, not kinds: the registries are indexed by ModKind instead, so the two
// must not be mixed up.
constexpr int BIOME_CONTAINER = 20;
constexpr int SPAWN_CONTAINER = 22;

// g_loadingMod names the mod whose names resolve first while its definitions are read.
struct LoadingModScope {
    // The previous value is put back on leaving the scope, also when a reader throws, so scopes
    // can be nested and a failed load does not leave its mod set.
    Mod* saved;
    explicit LoadingModScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~LoadingModScope() { g_loadingMod = saved; }
};

// ---- value rules ---------------------------------------------------------------------------

const Json* Find(const Json& object, const char* key) { return object.IsObject() ? object.TryGetMember(key) : nullptr; }

// A number as an integer (floating ones truncated), anything else 0.
int32_t IntOf(const Json& value)
{
    // The starting value is what the caller gets when the reader finds nothing to convert; FloatOf
    // and DoubleOf follow the same pattern.
    int32_t out = 0;
    ReadJsonInt(out, value);
    return out;
}
float FloatOf(const Json& value)
{
    float out = 0.0f;
    ReadJsonFloat(out, value);
    return out;
}
double DoubleOf(const Json& value)
{
    double out = 0.0;
    ReadJsonDouble(out, value);
    return out;
}
// Only a JSON boolean counts: the number 1 or the string "true" gives false.
bool BoolOf(const Json& value) { return value.IsBoolean() && value.ToBool(); }

// A name of the kind through the loading mod's registry (bare names of the mod and the base mod,
// qualified names of any mod); a value that is not a string or a name nobody registered throws.
int32_t ModRelativeId(const Json& value, int kind)
{
    int32_t id = 0;
    ReadIdFromJson(id, value, kind, RootRegistry(kind), IdReadMode::REQUIRED);
    return id;
}

// A name looked up in the root registry of the kind only; anything but a registered name throws.
int32_t RootId(const Json& value, int kind)
{
    return RootRegistry(kind).GetID(value.IsString() ? value.ToString() : std::string());
}

// The way optional members are read: a missing key, or a value that is no object at all, leaves
// the target with what it held. A member that is present but of the wrong type is still read, so a
// "weight" of true becomes 0 rather than keeping the default.
template <class F>
void IfPresent(const Json& object, const char* key, F&& read)
{
    if (const Json* value = Find(object, key)) read(*value);
}

// Each element of an array member read by `read` into a new element appended to the list; an
// element that is not an object gives a default element. A member that is not an array is ignored.
template <class T, class F>
void AppendObjects(const Json& object, const char* key, std::vector<T>& list, F&& read)
{
    // The list is added to and never emptied here, which is what lets an extension build on the
    // entries its biome already has.
    const Json* array = Find(object, key);
    if (!array || !array->IsArray()) return;
    for (const Json& element : array->Elements()) {
        T item{};
        // The element is appended only after it has been read, so an entry whose reader throws
        // does not get into the list.
        if (element.IsObject()) read(element, item);
        list.push_back(std::move(item));
    }
}

// Each element of an array member converted by `read` and appended.
template <class T, class F>
void AppendValues(const Json& object, const char* key, std::vector<T>& list, F&& read)
{
    // Here every element goes through the reader, with no default for odd ones, so whether a bad
    // element throws is up to the reader passed in.
    const Json* array = Find(object, key);
    if (!array || !array->IsArray()) return;
    for (const Json& element : array->Elements()) list.push_back(read(element));
}

// Overwrites what the block's entry held, so the last writer wins. An id outside the table throws
// instead of growing it; the caller sizes the table first.
void SetEntry(std::vector<EnvironmentBlock>& table, int32_t block, EnvironmentBlock value)
{
    if (block < 0 || static_cast<size_t>(block) >= table.size()) throw std::out_of_range("invalid vector<T> subscript");
    table[static_cast<size_t>(block)] = value;
}

// ---- sub-objects -----------------------------------------------------------------------------

void ReadPlaceable(const Json& json, Distribution& out)
{
    // The block name is resolved with the loading mod's names first, unlike in ReadBlockRef, which
    // looks in the root registry only. Members left out keep the defaults of Distribution.
    IfPresent(json, "id", [&](const Json& v) { out.id = ModRelativeId(v, ModKind::BLOCK); });
    IfPresent(json, "tag", [&](const Json& v) { out.tag = IntOf(v); });
    IfPresent(json, "weight", [&](const Json& v) { out.weight = IntOf(v); });
}

void AppendPlaceables(const Json& distributions, const char* key, std::vector<Distribution>& list, uint8_t kind)
{
    // The size before appending marks where the new entries begin. With 3 entries present and 2
    // added, only indices 3 and 4 get the kind, and earlier entries are not touched.
    const size_t first = list.size();
    AppendObjects(distributions, key, list, ReadPlaceable);
    for (size_t i = first; i < list.size(); ++i) list[i].kind = kind;
}

// Shared by definitions and extensions. The kind is set by the list an entry came from and is not
// read from the JSON, so surface and underground entries carry 2 and hanging ones 1.
void AppendPlaceableLists(const Json& distributions, Distributions& out)
{
    AppendPlaceables(distributions, "surfacePlaceables", out.surfacePlaceables, 2);
    AppendPlaceables(distributions, "undergroundPlaceables", out.undergroundPlaceables, 2);
    AppendPlaceables(distributions, "hangingPlaceables", out.hangingPlaceables, 1);
}

// The name is turned into an id here, so the biome it points to must be registered by now, though
// its own definition may still be unread.
void ReadSubBiome(const Json& json, SubBiome& out)
{
    IfPresent(json, "biome", [&](const Json& v) { out.biome = ModRelativeId(v, ModKind::BIOME); });
    IfPresent(json, "minSize", [&](const Json& v) { out.minSize = IntOf(v); });
    IfPresent(json, "maxSize", [&](const Json& v) { out.maxSize = IntOf(v); });
    IfPresent(json, "minX", [&](const Json& v) { out.minX = IntOf(v); });
    IfPresent(json, "maxX", [&](const Json& v) { out.maxX = IntOf(v); });
}

void AppendTerrains(const Json& terrains, const char* key, std::vector<Terrain>& list, const EnumNameTable& names)
{
    // Walks the members in their order instead of asking for each key, because two keys write the
    // same fields. Unknown keys are passed over.
    AppendObjects(terrains, key, list, [&](const Json& json, Terrain& out) {
        // "id" and "name" mean the same: the later one in member order wins.
        for (const Json::Member& member : json.Members()) {
            if (member.first == "id" || member.first == "name") {
                // Both forms are kept, the enum value and the text it was read from, and they are
                // set together so that they cannot disagree.
                out.id = ReadJsonEnum(names, member.second);
                out.name = member.second.ToString();
            } else if (member.first == "times") {
                out.times = FloatOf(member.second);
            } else if (member.first == "size") {
                out.size = IntOf(member.second);
            } else if (member.first == "height") {
                out.height = IntOf(member.second);
            }
        }
    });
}

// The two lists have the same layout but take their names from different enum tables, so a terrain
// name has to stand in the list it belongs to.
void AppendTerrainLists(const Json& terrains, BiomeTerrains& out)
{
    AppendTerrains(terrains, "terrains", out.terrains, EnumNames::TerrainType);
    AppendTerrains(terrains, "specialTerrains", out.specialTerrains, EnumNames::SpecialTerrainType);
}

void AppendParallaxLayers(const Json& parallaxes, Parallaxes& out)
{
    AppendObjects(parallaxes, "base", out.base, [](const Json& json, Parallax& layer) {
        IfPresent(json, "id", [&](const Json& v) { layer.id = ModRelativeId(v, ModKind::BACKGROUND); });
        // The check below runs whether or not the member was there. A value that is not a number
        // is read as 0 by FloatOf and is therefore refused too.
        IfPresent(json, "parallel", [&](const Json& v) { layer.parallel = FloatOf(v); });
        // The layer's drift divides by it.
        if (layer.parallel == 0.0f || !std::isfinite(layer.parallel))
            throw std::runtime_error("A parallax layer's \"parallel\" must be a number other than 0.\n");
        IfPresent(json, "level", [&](const Json& v) { layer.level = IntOf(v); });
    });
}

// Each list is independent, and a member left out adds nothing to its list. In an extension the
// tracks join those the biome already has.
void AppendMusics(const Json& musics, Musics& out)
{
    const auto music = [](const Json& v) { return ReadJsonEnum(EnumNames::MusicId, v); };
    AppendValues(musics, "daySurface", out.daySurface, music);
    AppendValues(musics, "nightSurface", out.nightSurface, music);
    AppendValues(musics, "underground", out.underground, music);
}

// Takes the object around the list, not the list itself. Trees and mushrooms share it, since both
// name their styles as blocks, resolved with the loading mod's names first.
void AppendStyles(const Json& info, std::vector<int32_t>& styles)
{
    AppendValues(info, "styles", styles, [](const Json& v) { return ModRelativeId(v, ModKind::BLOCK); });
}

// Every block here goes through ReadBlockRef, so names are looked up in the root registry without
// the loading mod's help.
void AppendBlockRefs(const Json& object, const char* key, std::vector<ABlock>& list)
{
    AppendObjects(object, key, list, [](const Json& json, ABlock& block) { ReadBlockRef(json, block); });
}

// Takes the array itself, unlike the AppendObjects readers, which take the object around it.
// Anything that is not an array adds nothing.
void AppendPotItems(const Json& pot, std::vector<PotItem>& list)
{
    if (!pot.IsArray()) return;
    for (const Json& element : pot.Elements()) {
        // An element that is no object still adds an item, with the defaults of PotItem, because
        // IfPresent finds no members in it.
        PotItem item;
        IfPresent(element, "itemId", [&](const Json& v) { item.itemId = RootId(v, ModKind::ITEM); });
        IfPresent(element, "min", [&](const Json& v) { item.min = IntOf(v); });
        IfPresent(element, "max", [&](const Json& v) { item.max = IntOf(v); });
        IfPresent(element, "weight", [&](const Json& v) { item.weight = IntOf(v); });
        IfPresent(element, "tag", [&](const Json& v) { item.tag = IntOf(v); });
        list.push_back(item);
    }
}

// Lists and numbers behave differently on a second reading: mobs and animals are added to those
// already there, while the speeds and limits given replace the old ones. An extension can thus add
// one mob and leave every limit alone.
void ReadSpawnInfo(const Json& json, SpawnInfo& out)
{
    const auto npc = [](const Json& entry, NpcSpawn& spawn) {
        IfPresent(entry, "id", [&](const Json& v) { spawn.id = ModRelativeId(v, ModKind::NPC); });
        IfPresent(entry, "weight", [&](const Json& v) { spawn.weight = IntOf(v); });
    };
    AppendObjects(json, "mobs", out.mobs, npc);
    AppendObjects(json, "animals", out.animals, npc);
    IfPresent(json, "animalSpeed", [&](const Json& v) { out.animalSpeed = IntOf(v); });
    IfPresent(json, "mobSpeed", [&](const Json& v) { out.mobSpeed = IntOf(v); });
    IfPresent(json, "maxAnimalSpawn", [&](const Json& v) { out.maxAnimalSpawn = IntOf(v); });
    IfPresent(json, "maxMobSpawn", [&](const Json& v) { out.maxMobSpawn = IntOf(v); });
}

// Each set has its own member and is filled separately; nothing is copied from "spawn" into the
// day, night or underground set when one of those is missing.
void ReadSpawnSets(const Json& definition, BiomeData& biome)
{
    IfPresent(definition, "spawn", [&](const Json& v) { ReadSpawnInfo(v, biome.spawn); });
    IfPresent(definition, "daySpawn", [&](const Json& v) { ReadSpawnInfo(v, biome.daySpawn); });
    IfPresent(definition, "nightSpawn", [&](const Json& v) { ReadSpawnInfo(v, biome.nightSpawn); });
    IfPresent(definition, "underSpawn", [&](const Json& v) { ReadSpawnInfo(v, biome.underSpawn); });
}

// Takes the array itself, and adds one entry for each element, even an empty one. The members are
// read independently, without checking that a range's begin lies before its end.
void AppendBuildings(const Json& buildings, std::vector<SingleBuilding>& list)
{
    if (!buildings.IsArray()) return;
    for (const Json& element : buildings.Elements()) {
        SingleBuilding entry;
        IfPresent(element, "buildingId", [&](const Json& v) { entry.buildingId = ModRelativeId(v, ModKind::BUILDING); });
        IfPresent(element, "density", [&](const Json& v) { entry.density = DoubleOf(v); });
        IfPresent(element, "specificChunkXi", [&](const Json& v) { entry.specificChunkXi = IntOf(v); });
        IfPresent(element, "specificChunkYi", [&](const Json& v) { entry.specificChunkYi = IntOf(v); });
        IfPresent(element, "genBeginXi", [&](const Json& v) { entry.genBeginXi = IntOf(v); });
        IfPresent(element, "genEndXi", [&](const Json& v) { entry.genEndXi = IntOf(v); });
        IfPresent(element, "genBeginYi", [&](const Json& v) { entry.genBeginYi = IntOf(v); });
        IfPresent(element, "genEndYi", [&](const Json& v) { entry.genEndYi = IntOf(v); });
        IfPresent(element, "isSpecificGen", [&](const Json& v) { entry.isSpecificGen = BoolOf(v); });
        IfPresent(element, "isSpecificNoGen", [&](const Json& v) { entry.isSpecificNoGen = BoolOf(v); });
        IfPresent(element, "fixSurfaceLine", [&](const Json& v) { entry.fixSurfaceLine = BoolOf(v); });
        list.push_back(entry);
    }
}

void ReadWall(const Json& value, WallInfo& wall)
{
    // Set before the type is looked at: a "wall" member of any type counts as given, and one that
    // is no object leaves the block and "full" as they were.
    wall.isSet = true;
    if (!value.IsObject()) return;
    ReadBlockRef(value, wall.block);
    IfPresent(value, "full", [&](const Json& v) { wall.full = BoolOf(v); });
}

// ---- files ---------------------------------------------------------------------------------

// Registers the names of a data file, then of a container, resizing the records after each.
template <class Resize>
void RegisterNames(Mod& mod, const char* file, const TopoData& container, int kind, Resize&& resize)
{
    // Definitions refer to each other by name, so every name gets its id here before any
    // definition is read. The mod's own registry takes the name, while the records are sized by
    // the root registry behind it.
    NameIdMapper& registry = mod.registries[static_cast<size_t>(kind)];
    int done = 0;
    try {
        const Json json = ReadModDataFileStrict(mod, file);
        // The folder's elements are counted in from the start, so progress runs over both sources
        // without jumping back. With 4 names in the file and 3 in the folder, the total is 7 in
        // both loops.
        const int total = ContentFiles::CountDefinitions(json) + static_cast<int>(container.ordered.size());
        ContentFiles::ForEachDefinition(json, [&](const std::string& name, const Json&) {
            registry.Register(name);
            // One more record than there are names leaves room for ids 0 to Count(): 5 names need
            // 6 records. Resizing after each name gives every registered id a record even if a
            // later name fails.
            resize(registry.Root().Count() + 1);
            SetLoadingCounts(++done, total);
        });
    } catch (const std::exception& e) {
        // A failure in the data file is reported under the file's name, one in the folder under
        // the path of the element that caused it.
        ThrowReaderError(file, "Register", e);
    }
    // done now equals the number of names in the file, so this is the same total as above, which
    // went out of scope with the try block.
    const int total = done + static_cast<int>(container.ordered.size());
    for (const TopoData::ElementPtr& element : container.ordered) {
        try {
            registry.Register(element->id);
            resize(registry.Root().Count() + 1);
        } catch (const std::exception& e) {
            ThrowReaderError(element->path.Str(), "Register", e);
        }
        SetLoadingCounts(++done, total);
    }
}

// Runs one step of the initialize phase, its failures worded with the step's file.
template <class F>
void Step(const char* file, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ThrowReaderError(file, "Initialize", e);
    }
}

} // namespace

// Block names are looked up in the root registry only. Members left out keep what the target held,
// so a reference without a tag has the tag it started with.
void ReadBlockRef(const Json& json, ABlock& out)
{
    IfPresent(json, "id", [&](const Json& v) { out.id = RootId(v, ModKind::BLOCK); });
    IfPresent(json, "tag", [&](const Json& v) { out.tag = IntOf(v); });
}

// The table belongs to the biome type and is shared by all biomes of that type. It holds one biome
// and weight for each block, so when two biomes of a type name the same block, the one read last
// gets it.
void ReadEnvironmentBlocks(int32_t biome, std::vector<EnvironmentBlock>& table, const Json& json)
{
    // Indexed by block id from 0 to Count(). The size is taken anew on each call, because blocks
    // registered since the last one need entries too; this happens even when the object has no
    // "blocks".
    const size_t size = static_cast<size_t>(RootRegistry(ModKind::BLOCK).Count()) + 1;
    if (table.size() != size) table.resize(size);
    const Json* blocks = Find(json, "blocks");
    if (!blocks || !blocks->IsArray()) return;
    for (const Json& element : blocks->Elements()) {
        // Borrows the placeable's layout for its id and weight. A "tag" is read along with them
        // but is not stored in the table.
        Distribution entry;
        ReadPlaceable(element, entry);
        // An entry naming no block would make empty units count for the biome.
        if (entry.id == 0) continue;
        SetEntry(table, entry.id, EnvironmentBlock{biome, entry.weight});
    }
}

// First phase, which reads names and nothing of the definitions. It has to be done before
// Initialize, whose readers look these names up and write into the records sized here.
void Registry::Register(Mod& mod)
{
    RegisterNames(mod, BIOMES_FILE, mod.contents[BIOME_CONTAINER], ModKind::BIOME,
                  [this](int count) { ResizeBiomes(count); });
    RegisterNames(mod, BIOME_TYPES_FILE, mod.contents[BIOME_TYPE_CONTAINER], ModKind::BIOME_TYPE,
                  [this](int count) { ResizeTypes(count); });
}

void Registry::Initialize(Mod& mod)
{
    // Must outlive all the steps below, since their readers resolve bare names through the loading
    // mod.
    LoadingModScope loading(mod);
    // One count runs through all the steps, so the progress shown goes on from one file to the
    // next instead of starting again.
    int done = 0;
    // Biomes before their types: only the types' ids are needed by then.
    Step(BIOMES_FILE, [&] {
        const auto biome = [&](const std::string& name, const Json& definition) { ReadBiomeDefinition(mod, name, definition); };
        ContentFiles::ReadDataFile(mod, BIOMES_FILE, "Register", done,
                                   static_cast<int>(mod.contents[BIOME_CONTAINER].ordered.size()), biome);
        ContentFiles::ReadFolder(mod, mod.contents[BIOME_CONTAINER], "Initialize", done, biome);
        const auto type = [&](const std::string& name, const Json& definition) { ReadBiomeType(mod, name, definition); };
        ContentFiles::ReadDataFile(mod, BIOME_TYPES_FILE, "Register", done,
                                   static_cast<int>(mod.contents[BIOME_TYPE_CONTAINER].ordered.size()), type);
        ContentFiles::ReadFolder(mod, mod.contents[BIOME_TYPE_CONTAINER], "Initialize", done, type);
    });
    // Extensions follow the definitions because they add to lists the definitions fill, and
    // because the environment blocks need the type that a definition sets.
    Step(EXTENSIONS_FILE, [&] {
        ContentFiles::ReadDataFile(mod, EXTENSIONS_FILE, "Register", done, 0,
                                   [&](const std::string& name, const Json& extension) {
                                       ReadBiomeExtension(mod, name, extension);
                                   });
    });
    Step(SPAWNS_FILE, [&] {
        const TopoData& container = mod.contents[SPAWN_CONTAINER];
        // With a "spawns" object folder every element of the file is one entry; without one, every
        // member of every object element is.
        const bool unnamed = mod.objectFolders.count("spawns") != 0;
        try {
            const Json file = ReadModDataFileStrict(mod, SPAWNS_FILE);
            int entries = 0;
            for (const Json& element : file.Elements()) entries += unnamed ? 1 : (element.IsObject() ? element.Size() : 0);
            // done already holds what the earlier steps have read, so the total has to start from
            // it.
            const int total = done + entries + static_cast<int>(container.ordered.size());
            for (const Json& element : file.Elements()) {
                if (unnamed) {
                    ReadWallSpawn(element);
                    SetLoadingCounts(++done, total);
                    continue;
                }
                // The member names serve only to tell the entries apart in the file; just the
                // values are read.
                for (const Json::Member& member : element.Members()) {
                    ReadWallSpawn(member.second);
                    SetLoadingCounts(++done, total);
                }
            }
        } catch (const std::exception& e) {
            ThrowReaderError(SPAWNS_FILE, "Register", e);
        }
        // Each file of the folder is one entry, and its name is dropped, since wall spawns are
        // kept without an id.
        ContentFiles::ReadFolder(mod, container, "Initialize", done,
                                 [&](const std::string&, const Json& entry) { ReadWallSpawn(entry); });
    });
}

// The record exists since Register, so only the flags named in the definition are changed.
void Registry::ReadBiomeType(Mod& mod, const std::string& name, const Json& definition)
{
    const int id = mod.registries[ModKind::BIOME_TYPE].GetID(name);
    BiomeType& type = Type(id);
    IfPresent(definition, "isSurface", [&](const Json& v) { type.isSurface = BoolOf(v); });
    IfPresent(definition, "hasWallGen", [&](const Json& v) { type.hasWallGen = BoolOf(v); });
    IfPresent(definition, "isWallFullGen", [&](const Json& v) { type.isWallFullGen = BoolOf(v); });
}

// Fills the record that Register made room for. Apart from the type, whose member must be there,
// the members are optional and leave the record's defaults in place when missing.
void Registry::ReadBiomeDefinition(Mod& mod, const std::string& name, const Json& definition)
{
    const int id = mod.registries[ModKind::BIOME].GetID(name);
    BiomeData& biome = Biome(id);

    // The type comes first because the environment blocks further down are written into that
    // type's table.
    const Json* biomeType = Find(definition, "biomeType");
    if (!biomeType) ThrowCannotReadJson(Json());
    biome.biomeType = ModRelativeId(*biomeType, ModKind::BIOME_TYPE);
    // The way back from a type to its biomes. Nothing looks for an id already listed, so each
    // definition is to be read once.
    Type(biome.biomeType).biomeIds.push_back(id);

    IfPresent(definition, "dayLight", [&](const Json& v) { biome.dayLight = FloatOf(v); });
    IfPresent(definition, "skyColor", [&](const Json& v) {
        // FIELDS pairs each JSON key with a pointer to the member it fills, so a further colour
        // needs only an entry there and no code here.
        for (const SkyColor::Field& field : SkyColor::FIELDS) ReadJsonRgb(biome.skyColor.*(field.color), v.Get(field.key));
    });
    IfPresent(definition, "subBiomes", [&](const Json& v) { AppendObjects(v, "subs", biome.subBiomes, ReadSubBiome); });
    IfPresent(definition, "terrains", [&](const Json& v) {
        if (!v.IsObject()) return;
        // Kept as text and not resolved to an id at this point. A value that is not a string
        // clears it.
        IfPresent(v, "transition", [&](const Json& t) { biome.terrains.transitionName = t.IsString() ? t.ToString() : ""; });
        IfPresent(v, "transitionTag", [&](const Json& t) { biome.terrains.transitionTag = IntOf(t); });
        AppendTerrainLists(v, biome.terrains);
    });
    IfPresent(definition, "parallaxes", [&](const Json& v) {
        Parallaxes& p = biome.parallaxes;
        IfPresent(v, "deepRate", [&](const Json& n) { ReadJsonDouble(p.deepRate, n, true); });
        IfPresent(v, "baseLight", [&](const Json& n) { ReadJsonDouble(p.baseLight, n, true); });
        IfPresent(v, "underground", [&](const Json& n) { p.underground = ModRelativeId(n, ModKind::BACKGROUND); });
        IfPresent(v, "linked", [&](const Json& n) { p.linked = ModRelativeId(n, ModKind::BACKGROUND); });
        AppendParallaxLayers(v, p);
    });
    IfPresent(definition, "wallParallaxe",
              [&](const Json& v) { biome.wallParallaxe = ModRelativeId(v, ModKind::BACKGROUND); });
    IfPresent(definition, "musics", [&](const Json& v) { AppendMusics(v, biome.musics); });
    IfPresent(definition, "weather", [&](const Json& v) { biome.weather = ReadJsonEnum(EnumNames::WeatherType, v); });
    IfPresent(definition, "composition", [&](const Json& v) {
        // The main block is a single reference that is replaced, while the "subs" form a list that
        // extensions can lengthen.
        IfPresent(v, "main", [&](const Json& m) { ReadBlockRef(m, biome.composition.main); });
        AppendBlockRefs(v, "subs", biome.composition.subs);
    });
    IfPresent(definition, "ores", [&](const Json& v) { biome.ores = IntOf(v); });
    IfPresent(definition, "oreGroupName", [&](const Json& v) { biome.oreGroupName = v.IsString() ? v.ToString() : ""; });
    IfPresent(definition, "liquidInfo", [&](const Json& v) {
        IfPresent(v, "liquid", [&](const Json& l) { ReadLiquidIdFromJson(biome.liquidInfo.liquidId, l, IdReadMode::REQUIRED); });
        IfPresent(v, "maxAllowCount", [&](const Json& n) { biome.liquidInfo.maxAllowCount = IntOf(n); });
    });
    IfPresent(definition, "treeInfo", [&](const Json& v) {
        IfPresent(v, "density", [&](const Json& n) { biome.treeInfo.density = FloatOf(n); });
        AppendStyles(v, biome.treeInfo.styles);
    });
    IfPresent(definition, "plantInfo", [&](const Json& v) {
        IfPresent(v, "makeSugarcane", [&](const Json& b) { biome.makeSugarcane = BoolOf(b); });
        IfPresent(v, "makeKelp", [&](const Json& b) { biome.makeKelp = BoolOf(b); });
    });
    IfPresent(definition, "mushroomInfo", [&](const Json& v) {
        IfPresent(v, "density", [&](const Json& n) { biome.mushroomInfo.density = FloatOf(n); });
        AppendStyles(v, biome.mushroomInfo.styles);
    });
    // Keeps the low 8 bits, so values outside 0 to 255 wrap round: 300 becomes 44 and -1 becomes
    // 255.
    IfPresent(definition, "grass", [&](const Json& v) { biome.grass = static_cast<uint8_t>(IntOf(v) & 0xFF); });
    IfPresent(definition, "distributions", [&](const Json& v) {
        Distributions& d = biome.distributions;
        IfPresent(v, "airWeight", [&](const Json& n) { d.airWeight = IntOf(n); });
        IfPresent(v, "underWeight", [&](const Json& n) { d.underWeight = IntOf(n); });
        IfPresent(v, "hangingWeight", [&](const Json& n) { d.hangingWeight = IntOf(n); });
        AppendPlaceableLists(v, d);
    });
    IfPresent(definition, "pot", [&](const Json& v) { AppendPotItems(v, biome.pot); });
    ReadSpawnSets(definition, biome);
    IfPresent(definition, "buildingInfo", [&](const Json& v) { AppendBuildings(v, biome.buildingInfo); });
    IfPresent(definition, "environmentBlocks", [&](const Json& v) {
        // A missing "total" is not skipped like other members: an empty Json is handed to the
        // reader, which deals with it as it does with any bad value.
        const Json* total = Find(v, "total");
        ReadJsonInt(biome.total, total ? *total : Json(), true);
        ReadEnvironmentBlocks(id, Type(biome.biomeType).environmentBlocks, v);
    });
    IfPresent(definition, "scale", [&](const Json& v) { biome.scale = DoubleOf(v); });
    IfPresent(definition, "wall", [&](const Json& v) { ReadWall(v, biome.wall); });
}

// Lists grow and single values are replaced. Only some members can be extended: dayLight,
// skyColor, weather, ores, liquidInfo, plantInfo and grass, for example, are not looked at, and
// the distributions take new placeables but no new weights.
void Registry::ReadBiomeExtension(Mod& mod, const std::string& name, const Json& extension)
{
    const int id = mod.registries[ModKind::BIOME].GetID(name);
    BiomeData& biome = Biome(id);
    IfPresent(extension, "subBiomes", [&](const Json& v) { AppendObjects(v, "subs", biome.subBiomes, ReadSubBiome); });
    IfPresent(extension, "terrains", [&](const Json& v) { AppendTerrainLists(v, biome.terrains); });
    IfPresent(extension, "parallaxes", [&](const Json& v) { AppendParallaxLayers(v, biome.parallaxes); });
    IfPresent(extension, "wallParallaxe",
              [&](const Json& v) { biome.wallParallaxe = ModRelativeId(v, ModKind::BACKGROUND); });
    IfPresent(extension, "musics", [&](const Json& v) { AppendMusics(v, biome.musics); });
    IfPresent(extension, "composition", [&](const Json& v) { AppendBlockRefs(v, "subs", biome.composition.subs); });
    IfPresent(extension, "treeInfo", [&](const Json& v) { AppendStyles(v, biome.treeInfo.styles); });
    IfPresent(extension, "mushroomInfo", [&](const Json& v) { AppendStyles(v, biome.mushroomInfo.styles); });
    IfPresent(extension, "distributions", [&](const Json& v) { AppendPlaceableLists(v, biome.distributions); });
    IfPresent(extension, "pot", [&](const Json& v) { AppendPotItems(v, biome.pot); });
    ReadSpawnSets(extension, biome);
    IfPresent(extension, "buildingInfo", [&](const Json& v) { AppendBuildings(v, biome.buildingInfo); });
    IfPresent(extension, "environmentBlocks", [&](const Json& v) {
        // Uses the type stored by the biome's definition, which therefore has to be read before
        // any extension of it. The "total" of an extension is not read.
        ReadEnvironmentBlocks(id, Type(biome.biomeType).environmentBlocks, v);
    });
    IfPresent(extension, "scale", [&](const Json& v) { biome.scale = DoubleOf(v); });
    IfPresent(extension, "wall", [&](const Json& v) { ReadWall(v, biome.wall); });
}

// An entry is added even when it names no walls or no spawn, with the missing part left at its
// defaults.
void Registry::ReadWallSpawn(const Json& entry)
{
    WallSpawn spawn;
    AppendBlockRefs(entry, "walls", spawn.walls);
    IfPresent(entry, "spawn", [&](const Json& v) { ReadSpawnInfo(v, spawn.spawn); });
    // The record is moved away to spare copying its lists, so spawn must not be used after this
    // call.
    AddWallSpawn(std::move(spawn));
}

} // namespace BiomeNS
