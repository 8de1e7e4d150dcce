// A block definition read into its record, and the blocks of a mod.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "blocks/blockdatatable.h"
#include "blocks/blockfiles.h"
#include "blocks/hookkeys.h"
#include "blocks/jsonreaders.h"
#include "blocks/wellknownblocks.h"
#include "content/textureloadcontext.h"
#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::IString;
using Kelvane::Json;
using namespace BlockNS;

namespace {

// What a rule needs to store one key's value. Since the per-block state arrives this way, the
// rules themselves hold none and one set serves all blocks. The references are good only during
// the ReadBlock call that made them. The id is carried beside the record because map colors live
// in a separate table indexed by it.
struct BlockReading {
    BlockDataTable& table;
    Mod& mod;
    BlockData& block;
    int id;
};

using KeyRule = std::function<void(BlockReading&, const Json&)>;
using KeyRules = std::unordered_map<std::string, KeyRule>;

// Resolves a value against the root registry of its kind. No mod is passed, as Initialize has
// already set the loading mod for the whole phase.
void IdOfKind(int32_t& out, const Json& value, int kind)
{
    ReadIdFromJson(out, value, kind, RootRegistry(kind), IdReadMode::KEEP_NON_STRING);
}

// Sorts the elements by their "animationId": 0 becomes the main entry, and 1 to MAX_ID go to
// entries at index id - 1. If an id occurs twice the later element replaces the earlier one, and
// an id outside the range is dropped without an error.
AnimationData ReadAnimation(const Json& value)
{
    AnimationData data;
    for (const Json& element : value.Elements()) {
        AnimationEntry entry;
        // Matches neither branch below, so an element whose id is not read is left out and does
        // not overwrite the main animation.
        int32_t id = -1;
        ReadJsonInt(id, element.Get("animationId"));
        ReadJsonInt(entry.frameStart, element.Get("frameStart"));
        ReadJsonInt(entry.frameCount, element.Get("frameCount"));
        ReadJsonInt(entry.frameSpeed, element.Get("frameSpeed"));
        ReadJsonInt(entry.shakeCenterX, element.Get("shakeCenterX"));
        ReadJsonInt(entry.shakeCenterY, element.Get("shakeCenterY"));
        ReadJsonInt(entry.shakePeriod, element.Get("shakePeriod"));
        ReadJsonDouble(entry.shakeAngle, element.Get("shakeAngle"));
        ReadJsonBool(entry.frameRandom, element.Get("frameRandom"));
        ReadJsonBool(entry.shake, element.Get("shake"));
        const Json& tagUsage = element.Get("tagUsage");
        if (tagUsage.IsString()) entry.tagUsage = EnumNames::TagUsage.Get(tagUsage.ToString());
        if (id == 0) {
            data.main = entry;
        } else if (id >= 1 && id <= AnimationData::MAX_ID) {
            // The list only grows. Id 3 on an empty list resizes it to 3 and fills index 2; a
            // following id 1 then fills index 0 without shrinking it. The MAX_ID limit keeps a
            // huge id in a file from allocating a huge list.
            if (data.entries.Count() < id) data.entries.Resize(id);
            data.entries[id - 1] = entry;
        }
    }
    return data;
}

// The first element becomes the main cover and the rest are appended in file order, so three
// elements give one main cover and two others. An empty list leaves the main cover at its
// defaults.
CoverCheckData ReadCovers(Mod& mod, const Json& value)
{
    CoverCheckData data;
    bool first = true;
    for (const Json& element : value.Elements()) {
        BlockCover cover;
        // Looked up in the mod's own registry, unlike the ids that go through IdOfKind. Only the
        // name's id is needed, so the texture's record is not touched.
        cover.modTextureId = mod.registries[ModKind::MOD_TEXTURE].GetID(element.Get("modTextureId").ToString());
        ReadJsonInt(cover.offsetX, element.Get("offsetX"));
        ReadJsonInt(cover.offsetY, element.Get("offsetY"));
        ReadJsonBool(cover.bringToFront, element.Get("bringToFront"));
        if (first) data.main = cover;
        else data.others.Add(cover);
        first = false;
    }
    return data;
}

// Appends to the block's drops and does not replace those already there. Ranges such as 0..0 and
// 2..2 pass, while 3..1 throws and so fails the load of the definition.
void ReadCropDrops(BlockReading& r, const Json& value)
{
    for (const Json& element : value.Elements()) {
        CropDrop drop;
        drop.itemId = r.mod.registries[ModKind::ITEM].GetID(element.Get("itemId").ToString());
        ReadJsonInt(drop.minCount, element.Get("minCount"));
        ReadJsonInt(drop.maxCount, element.Get("maxCount"));
        // The drop count is drawn from minCount .. maxCount: an empty or negative range cannot be.
        if (drop.minCount < 0 || drop.maxCount < drop.minCount)
            throw std::runtime_error(IString("A crop drop needs 0 <= minCount <= maxCount, not %d and %d.\n",
                                             drop.minCount, drop.maxCount)
                                         .Str());
        // Reached only after the range check, so the list never receives a drop from here that
        // cannot be drawn.
        r.block.cropDrops.Add(drop);
    }
}

// Adds one rule for each key and member pair, with all the pairs sharing one reader. Callers name
// T explicitly, since it cannot be deduced from a nested braced list or from a lambda that still
// has to convert to a function pointer.
template <class T>
void AddAll(KeyRules& rules, std::initializer_list<std::pair<const char*, T BlockData::*>> members,
            void (*read)(T&, const Json&))
{
    for (const auto& m : members) {
        // Copied out of the pair because the rule outlives the list. The member pointer is joined
        // to a record only when the rule runs.
        T BlockData::*member = m.second;
        rules.emplace(m.first, [member, read](BlockReading& r, const Json& v) { read(r.block.*member, v); });
    }
}

// Maps each key of a definition to the code that stores its value. The map is built on the first
// call and is constant afterwards, so reading a block costs one lookup per key. A new plain field
// needs only a line in the matching list. Keys must be unique across the lists: emplace keeps the
// first rule and ignores a second one for the same key.
const KeyRules& Rules()
{
    static const KeyRules rules = [] {
        KeyRules k;
        AddAll<int32_t>(k,
                        {{"width", &BlockData::width},
                         {"height", &BlockData::height},
                         {"lightOpacity", &BlockData::lightOpacity},
                         {"renderSortedInterval", &BlockData::renderSortedInterval},
                         {"special", &BlockData::special},
                         {"maxTag", &BlockData::maxTag},
                         {"hardness", &BlockData::hardness}},
                        [](int32_t& out, const Json& v) { ReadJsonInt(out, v); });
        AddAll<uint8_t>(k,
                        {{"lightX", &BlockData::lightX},
                         {"lightY", &BlockData::lightY},
                         {"lightWi", &BlockData::lightWi},
                         {"lightHi", &BlockData::lightHi},
                         {"fireSpreadRate", &BlockData::fireSpreadRate},
                         {"fireRate", &BlockData::fireRate},
                         {"chipCount", &BlockData::chipCount},
                         {"flashTime", &BlockData::flashTime}},
                        ReadJsonByte);
        AddAll<float>(k, {{"slipperiness", &BlockData::slipperiness}, {"chanceDrop", &BlockData::chanceDrop}},
                      [](float& out, const Json& v) { ReadJsonFloat(out, v); });
        AddAll<bool>(
            k,
            {{"isEntity", &BlockData::isEntity},           {"isFlash", &BlockData::isFlash},
             {"isLighting", &BlockData::isLighting},       {"lightTransparent", &BlockData::lightTransparent},
             {"wallPlacement", &BlockData::wallPlacement}, {"isWallDark", &BlockData::isWallDark},
             {"gravity", &BlockData::gravity},             {"isDoorOpened", &BlockData::isDoorOpened},
             {"isDoorClosed", &BlockData::isDoorClosed},   {"allowSlope", &BlockData::allowSlope},
             {"hasThinWall", &BlockData::hasThinWall},     {"hasThinFloor", &BlockData::hasThinFloor},
             {"isBackground", &BlockData::isBackground},   {"isActAsTile", &BlockData::isActAsTile},
             {"isNoLinkVertical", &BlockData::isNoLinkVertical}, {"isTrigger", &BlockData::isTrigger},
             {"isFragile", &BlockData::isFragile},         {"isNoWater", &BlockData::isNoWater},
             {"isDestroyByWeapon", &BlockData::isDestroyByWeapon}, {"isLossyCollection", &BlockData::isLossyCollection},
             {"isNoCollection", &BlockData::isNoCollection}, {"isChipCollection", &BlockData::isChipCollection},
             {"isKilledByLava", &BlockData::isKilledByLava}, {"isGrassable", &BlockData::isGrassable},
             {"isCarveable", &BlockData::isCarveable},     {"insideDrop", &BlockData::insideDrop},
             {"hasGrassCover", &BlockData::hasGrassCover}, {"isRipen", &BlockData::isRipen},
             {"directionDraw", &BlockData::directionDraw}, {"hasColorWave", &BlockData::hasColorWave},
             {"noSmartAct", &BlockData::noSmartAct},       {"noChainBroken", &BlockData::noChainBroken},
             {"isVerticalTexture", &BlockData::isVerticalTexture}},
            [](bool& out, const Json& v) { ReadJsonBool(out, v); });

        // Pairs a key with the member it fills and the kind of name it holds. The kind decides
        // which registry is searched, so the same text can mean a block under one key and a sound
        // under another.
        struct IdKey {
            const char* key;
            int32_t BlockData::*member;
            int kind;
        };
        // These ids may point forward: with the names registered in the earlier phase,
        // "transformId" can name a block whose own definition has not been read yet.
        const IdKey ids[] = {
            {"group", &BlockData::group, ModKind::BLOCK_GROUP},
            {"subGroup", &BlockData::subGroup, ModKind::BLOCK_SUB_GROUP},
            {"growGroup", &BlockData::growGroup, ModKind::GROW_GROUP},
            {"hangGrowGroup", &BlockData::hangGrowGroup, ModKind::HANG_GROW_GROUP},
            {"farmGroup", &BlockData::farmGroup, ModKind::FARM_GROUP},
            {"treeId", &BlockData::treeId, ModKind::TREE},
            {"placeCheck", &BlockData::placeCheck, ModKind::PLACE_CHECK},
            {"transformId", &BlockData::transformId, ModKind::BLOCK},
            {"transformId2", &BlockData::transformId2, ModKind::BLOCK},
            {"soundGroupId", &BlockData::soundGroupId, ModKind::SOUND_GROUP},
            {"stepSoundGroupId", &BlockData::stepSoundGroupId, ModKind::SOUND_GROUP},
            {"functionSoundGroupId", &BlockData::functionSoundGroupId, ModKind::SOUND_GROUP},
            {"functionSoundGroupId2", &BlockData::functionSoundGroupId2, ModKind::SOUND_GROUP},
            {"functionSoundGroupId3", &BlockData::functionSoundGroupId3, ModKind::SOUND_GROUP},
            {"functionSoundGroupId4", &BlockData::functionSoundGroupId4, ModKind::SOUND_GROUP},
            {"placeSoundGroupId", &BlockData::placeSoundGroupId, ModKind::SOUND_GROUP},
            {"soundId", &BlockData::soundId, ModKind::SOUND},
            {"stepSoundId", &BlockData::stepSoundId, ModKind::SOUND},
            {"functionSoundId", &BlockData::functionSoundId, ModKind::SOUND},
            {"functionSoundId2", &BlockData::functionSoundId2, ModKind::SOUND},
            {"functionSoundId3", &BlockData::functionSoundId3, ModKind::SOUND},
            {"functionSoundId4", &BlockData::functionSoundId4, ModKind::SOUND},
            {"placeSoundId", &BlockData::placeSoundId, ModKind::SOUND},
            {"exParticle", &BlockData::exParticle, ModKind::BLOCK_PARTICLE},
        };
        for (const IdKey& id : ids) {
            // Locals captured by value, because the array ends with this initializer while the
            // rules live on. Capturing the loop variable by reference would leave them dangling;
            // the enum and hook loops below copy for the same reason.
            int32_t BlockData::*member = id.member;
            const int kind = id.kind;
            k.emplace(id.key, [member, kind](BlockReading& r, const Json& v) { IdOfKind(r.block.*member, v, kind); });
        }
        // Item ids have a reader of their own, so they are kept out of the list above.
        for (const char* key : {"itemId", "lossyItemId", "chanceItemId"}) {
            // The last branch takes whatever is neither of the first two, so a key added to the
            // loop needs its own branch here or it would be stored in chanceItemId.
            int32_t BlockData::*member = std::string(key) == "itemId"        ? &BlockData::itemId
                                         : std::string(key) == "lossyItemId" ? &BlockData::lossyItemId
                                                                             : &BlockData::chanceItemId;
            k.emplace(key, [member](BlockReading& r, const Json& v) {
                ReadItemIdFromJson(r.block.*member, v, IdReadMode::KEEP_NON_STRING);
            });
        }

        // Like IdKey, but the text is looked up in a fixed name table. Only the table's address is
        // kept, so the table must live as long as the rules.
        struct EnumKey {
            const char* key;
            int32_t BlockData::*member;
            const EnumNameTable* table;
        };
        const EnumKey enums[] = {
            {"type", &BlockData::type, &EnumNames::BlockPlacementType},
            {"collision", &BlockData::collision, &EnumNames::BlockCollision},
            {"attach", &BlockData::attach, &EnumNames::AttachSide},
            {"attachable", &BlockData::attachable, &EnumNames::AttachSide},
            {"renderMode", &BlockData::renderMode, &EnumNames::RenderMode},
            {"electricType", &BlockData::electricType, &EnumNames::ElectricType},
            {"wallCheck", &BlockData::wallCheck, &EnumNames::WallCheck},
        };
        for (const EnumKey& e : enums) {
            int32_t BlockData::*member = e.member;
            const EnumNameTable* table = e.table;
            k.emplace(e.key, [member, table](BlockReading& r, const Json& v) { r.block.*member = ReadJsonEnum(*table, v); });
        }

        // Each hook key carries the kind of behaviour it accepts, which tells ReadBehaviour where
        // to look the value up. The result replaces the hook already in the record, such as the
        // default destroy hook that ReadBlock sets.
        for (const HookKey& h : BLOCK_HOOK_KEYS) {
            Hook BlockData::*member = h.member;
            const HookKind kind = h.kind;
            k.emplace(h.key, [member, kind](BlockReading& r, const Json& v) { r.block.*member = ReadBehaviour(kind, v); });
        }

        // Depends on the texture context that ReadDataFile or ReadFolderIn holds open around
        // ReadBlock.
        k.emplace("textureData", [](BlockReading& r, const Json& v) {
            ContentFiles::LoadTexture(r.block.textureData, v.ToIString(), 2);
        });
        k.emplace("particleColor", [](BlockReading& r, const Json& v) { ReadJsonColor(r.block.particleColor, v); });
        k.emplace("lightColor", [](BlockReading& r, const Json& v) { ReadJsonBytes4(r.block.lightColor, v); });
        // The color goes to the table's mapColors at the block's id and not into the record. The
        // three bytes are stored in reverse: 10, 20, 30 as read become 30, 20, 10.
        k.emplace("color", [](BlockReading& r, const Json& v) {
            uint8_t rgb[3];
            ReadJsonRgb(rgb, v);
            r.table.mapColors.at(static_cast<size_t>(r.id)) = {rgb[2], rgb[1], rgb[0]};
        });
        // Only the data is read here. The ports depend on the block's size, which a later key may
        // still change, so ReadBlock builds them after the walk.
        k.emplace("electricData", [](BlockReading& r, const Json& v) {
            r.block.electricData = DeepPtr<ElectricNS::Data>(std::make_shared<ElectricNS::Data>(ElectricNS::Data::FromJson(v)));
        });
        // Covers, animation and electric data are separate objects made only when their key
        // occurs, so code that uses them has to test for null first, as ReadBlock does for
        // electricData.
        k.emplace("covers", [](BlockReading& r, const Json& v) {
            r.block.covers = DeepPtr<CoverCheckData>(std::make_shared<CoverCheckData>(ReadCovers(r.mod, v)));
        });
        k.emplace("animation", [](BlockReading& r, const Json& v) {
            r.block.animation = DeepPtr<AnimationData>(std::make_shared<AnimationData>(ReadAnimation(v)));
        });
        // Already has the signature of a rule, because it adds to a list instead of filling one
        // member.
        k.emplace("cropDrops", ReadCropDrops);
        return k;
    }();
    return rules;
}

} // namespace

// Works in a fixed order: the keys as written, then the two tool keys, then the checks, then the
// values derived from the rest. The checks come after the walk so that they judge the final
// values, whether these came from a default, a preset or the definition itself.
void BlockDataTable::ReadBlock(Mod& mod, const std::string& name, const Json& definition)
{
    const int id = mod.registries[ModKind::BLOCK].GetID(name);
    BlockData& block = At(id);
    BlockReading reading{*this, mod, block, id};
    // Set before any key is read, so that a preset or the definition's own hook can replace it.
    block.pOnDestroy = DEFAULT_DESTROY;

    const KeyRules& rules = Rules();
    // File order matters. A key written after "preset" is stored over what the preset gave, while
    // one written before it can be overwritten by the preset.
    for (const Json::Member& member : definition.Members()) {
        if (member.first == "preset") {
            ApplyPreset(block, member.second);
            continue;
        }
        auto rule = rules.find(member.first);
        // A key without a rule is skipped without an error. That includes "mineGrade" and
        // "toolType", which are handled below.
        if (rule != rules.end()) rule->second(reading, member.second);
    }
    // Read after the walk, so the definition's own grade wins over a preset's wherever the two
    // stand in the file. The name is kept beside the number, which is 0 when no grade source has
    // been set.
    if (const Json* grade = definition.TryGetMember("mineGrade")) {
        block.mineGradeName = grade->ToString();
        block.mineGrade = m_toolGrades ? m_toolGrades->Find(block.mineGradeName) : 0;
    }
    if (const Json* tool = definition.TryGetMember("toolType")) {
        block.toolTypeName = tool->ToString();
        // An unknown name leaves toolType at its earlier value, though toolTypeName already holds
        // the new text.
        if (const int32_t* value = EnumNames::ToolType.Find(block.toolTypeName)) block.toolType = *value;
    }

    // Areas of units are walked and offsets to a furniture's origin kept in 8 bits.
    if (block.width < 1 || block.width > MAX_BLOCK_SIZE || block.height < 1 || block.height > MAX_BLOCK_SIZE)
        throw std::runtime_error(IString("The block \"%s\" is %d x %d units; width and height must lie in 1..%d.\n",
                                         name.c_str(), block.width, block.height, MAX_BLOCK_SIZE)
                                     .Str());
    // The pattern interval divides unit coordinates when the block is drawn.
    if (block.renderSortedInterval < 1)
        throw std::runtime_error(IString("The block \"%s\" has renderSortedInterval %d; it must be at least 1.\n",
                                         name.c_str(), block.renderSortedInterval)
                                     .Str());
    // The flicker of a flashing light divides by its flash time.
    if (block.isFlash && block.flashTime == 0)
        throw std::runtime_error(
            IString("The block \"%s\" flashes (\"isFlash\") with \"flashTime\" 0; a flash time lies in 1..255.\n",
                    name.c_str())
                .Str());
    // Furniture always gets the common furniture group and a light opacity of 1, whatever the
    // definition said. The group id comes from g_wellKnownBlocks, which must hold it by the time
    // blocks are read.
    if (block.type == FURNITURE) {
        block.group = g_wellKnownBlocks.groupFurnitureAll;
        block.lightOpacity = 1;
    }
    // Placed after the size check, so the ports are built from a width and height that lie within
    // 1..MAX_BLOCK_SIZE.
    if (block.electricData) block.electricData->BuildPorts(block.width, block.height);
    // A block with a tree id becomes 2 x 2 furniture, and its own type, size, group and opacity
    // are overwritten. Coming after the furniture branch, this leaves the tree group in place even
    // when the definition also says furniture. The opacity is set again because a tree declared
    // with another type skipped that branch.
    if (block.treeId >= 1) {
        block.group = g_wellKnownBlocks.groupTreeAll;
        block.type = FURNITURE;
        block.lightOpacity = 1;
        block.width = 2;
        block.height = 2;
        // Bound by name: the tree behaviours belong to the renderer and the server actions.
        if (const int32_t* draw = BehaviourNames(HookKind::DRAW).Find("DrawTree")) block.pOnDraw = Hook{*draw};
        // If the name is not registered, the hook keeps what it had: the default or the
        // definition's choice.
        if (const int32_t* destroy = BehaviourNames(HookKind::DESTROY).Find("TreeDestroy")) block.pOnDestroy = Hook{*destroy};
    }
    // Worked out once here so that users of the record need not repeat the three tests. It has to
    // come last, since keys and presets can change the hook, the particle id and the script. One
    // of the three is enough: an exParticle of 2 sets the flag even with no hook and no script.
    block.needsScreenUpdate = !block.pOnScreenUpdate.Empty() || block.exParticle > 0 ||
                              HasScriptHook(block.clientVM, ScriptHook::UPDATE_SCREEN);
}

void BlockDataTable::InitializeBlocks(Mod& mod)
{
    // The same container that RegisterBlockNames reads through BLOCK_CONTAINER. The two numbers
    // must change together, or blocks would be read here whose names were never registered.
    const TopoData& folder = mod.contents[7];
    // Carried through both calls, so the folder's blocks count on from the file's.
    int done = 0;
    auto read = [&](const std::string& name, const Json& definition) { ReadBlock(mod, name, definition); };
    // This path has to match BLOCKS_FILE, from which the names were registered. The folder's size
    // is passed as what follows, so the progress total covers both sources from the start.
    ContentFiles::ReadDataFile(mod, "data\\blocks.json", "Register", done, static_cast<int>(folder.ordered.size()), read);
    ContentFiles::ReadFolder(mod, folder, "Initialize", done, read);
}
