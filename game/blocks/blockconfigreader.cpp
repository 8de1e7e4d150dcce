// The block configuration file, presets and how a block takes a preset.
#include <exception>
#include <stdexcept>

#include "blocks/blockdatatable.h"
#include "blocks/jsonreaders.h"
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

// Ties a preset key to the BlockPreset field it fills and to the kind whose name table resolves
// its value. ReadPreset walks these rows, so one loop serves every hook.
struct PresetHook {
    const char* key;
    Hook BlockPreset::*member;
    HookKind kind;
};
// A new hook needs a row here and a matching assignment in ApplyPreset, or blocks would never
// receive it. The last three rows share the DRAW kind, so any drawing name is accepted under each
// of them.
const PresetHook kPresetHooks[] = {
    {"pOnActivated", &BlockPreset::pOnActivated, HookKind::ACTIVATED},
    {"pOnClicked", &BlockPreset::pOnClicked, HookKind::CLICKED},
    {"pOnRandomEvent", &BlockPreset::pOnRandomEvent, HookKind::RANDOM_EVENT},
    {"pOnPlaced", &BlockPreset::pOnPlaced, HookKind::PLACED},
    {"pOnTouchLiquid", &BlockPreset::pOnTouchLiquid, HookKind::TOUCH_LIQUID},
    {"pOnDestroy", &BlockPreset::pOnDestroy, HookKind::DESTROY},
    {"pOnScreenUpdate", &BlockPreset::pOnScreenUpdate, HookKind::SCREEN_UPDATE},
    {"pOnDraw", &BlockPreset::pOnDraw, HookKind::DRAW},
    {"pOnDrawCover", &BlockPreset::pOnDrawCover, HookKind::DRAW},
    {"pOnDrawCoverGroup", &BlockPreset::pOnDrawCoverGroup, HookKind::DRAW},
};

// The same idea as PresetHook for plain booleans, which need no name table.
struct PresetFlag {
    const char* key;
    bool BlockPreset::*member;
};
const PresetFlag kPresetFlags[] = {{"insideDrop", &BlockPreset::insideDrop},
                                   {"directionDraw", &BlockPreset::directionDraw},
                                   {"isTrigger", &BlockPreset::isTrigger},
                                   {"noSmartAct", &BlockPreset::noSmartAct}};

// The id of a name in the loading mod's registry of the kind (unknown throws).
int IdOf(Mod& mod, int kind, const Json& value)
{
    return mod.registries[static_cast<size_t>(kind)].GetID(value.ToString());
}

// Expects an array of objects whose keys are group names and whose values are lists of [block,
// weight] pairs. For example, [{"g": [["a", 3], ["b", 1]]}] appends two entries, of weight 3 and
// 1, to the list of group "g". The table must already be sized to cover the registered ids,
// because at() throws beyond its end.
void ReadGrowGroups(Mod& mod, const Json& config, const char* key, int kind,
                    std::vector<std::vector<GrowEntry>>& table)
{
    for (const Json& element : config.Get(key).Elements())
        for (const Json::Member& member : element.Members()) {
            std::vector<GrowEntry>& entries = table.at(static_cast<size_t>(IdOf(mod, kind, Json(member.first))));
            for (const Json& pair : member.second.Elements()) {
                GrowEntry entry;
                // A bare name instead of a pair has no elements: block 0, weight 0, never picked.
                if (pair.IsArray()) {
                    ReadBlockIdFromJson(entry.blockId, pair[0], IdReadMode::KEEP_NON_STRING);
                    ReadJsonInt(entry.weight, pair[1]);
                }
                // Appended, never replaced, so a group named again gains entries on top of those
                // it has.
                entries.push_back(entry);
            }
        }
}

ExParticleRule ReadRule(const Json& element)
{
    ExParticleRule rule;
    const Json& condition = element.Get("condition");
    // The rule starts from an interval of 0 here, not from the 1 that ExParticleRule gives itself.
    rule.checkInterval = false;
    rule.intervalTime = 0;
    ReadJsonBool(rule.checkInterval, condition.Get("checkInterval"));
    ReadJsonInt(rule.intervalTime, condition.Get("intervalTime"));
    ReadJsonBool(rule.checkRandom, condition.Get("checkRandom"));
    ReadJsonInt(rule.randomTimes, condition.Get("randomTimes"));
    ReadJsonBool(rule.checkAnimation, condition.Get("checkAnimation"));
    ReadJsonInt(rule.animationIndex, condition.Get("animationIndex"));
    ReadJsonBool(rule.checkLighting, condition.Get("checkLighting"));
    ReadJsonIntRange(rule.lightingArea, condition.Get("lightingArea"));
    ReadJsonBool(rule.checkTag, condition.Get("checkTag"));
    ReadJsonInt(rule.tag, condition.Get("tag"));

    const Json& action = element.Get("action");
    ReadEffectIdFromJson(rule.effectId, action.Get("effectId"));
    // Without a positive effect id the rest of the action is not read, and the rule keeps the
    // struct's defaults for offsets, speeds, scale, alpha and colour.
    if (rule.effectId > 0) {
        ReadJsonIntRange(rule.offsetX, action.Get("offsetX"));
        ReadJsonIntRange(rule.offsetY, action.Get("offsetY"));
        ReadJsonDoubleRange(rule.speedX, action.Get("speedX"));
        ReadJsonDoubleRange(rule.speedY, action.Get("speedY"));
        ReadJsonDoubleRange(rule.rotateSpeed, action.Get("rotateSpeed"));
        ReadJsonDoubleRange(rule.scale, action.Get("scale"));
        ReadJsonDoubleRange(rule.alpha, action.Get("alpha"));
        ReadJsonColor(rule.color, action.Get("color"));
    }
    return rule;
}

} // namespace

// Writes straight into the stored preset, key by key in the definition's order. Keys the
// definition leaves out keep their present values, and an exception midway leaves the keys before
// it applied. The name must already be registered and the presets table sized for its id.
void BlockDataTable::ReadPreset(Mod& mod, const std::string& name, const Json& definition, const std::string& folder)
{
    const int id = mod.registries[ModKind::BLOCK_CONFIG].GetID(name);
    BlockPreset& preset = presets.at(static_cast<size_t>(id));
    for (const Json::Member& member : definition.Members()) {
        const std::string& key = member.first;
        const Json& value = member.second;
        bool known = false;
        for (const PresetFlag& flag : kPresetFlags)
            if (key == flag.key) {
                ReadJsonBool(preset.*(flag.member), value);
                known = true;
            }
        for (const PresetHook& hook : kPresetHooks)
            if (key == hook.key) {
                preset.*(hook.member) = ReadBehaviour(hook.kind, value);
                known = true;
            }
        // Flags and hooks are done at this point. Of the other keys only "script" and "entityId"
        // are handled, and the rest are passed over without an error.
        if (known) continue;
        if (key == "script") {
            if (!m_scriptMaker)
                throw std::runtime_error(
                    IString("The block preset \"%s\" has a script, and block scripts cannot be made without the "
                            "script host.\n",
                            name.c_str())
                        .Str());
            // Both made before either is stored: a failure leaves the preset's earlier scripts.
            std::shared_ptr<BlockScript> client = m_scriptMaker->MakeScript(0, mod, value, folder);
            // The first argument picks the side: 0 made the client's script above, 1 makes the
            // server's.
            std::shared_ptr<BlockScript> server = m_scriptMaker->MakeScript(1, mod, value, folder);
            preset.clientVM = std::move(client);
            preset.serverVM = std::move(server);
        } else if (key == "entityId") {
            if (!value.IsString()) ThrowCannotReadJson(value);
            // Built-in entity names are tried first, so a mod's block entity with the same name as
            // a built-in one is not reached from here.
            if (const int32_t* kind = EnumNames::BlockEntityType.Find(value.ToString())) {
                preset.entityKind = *kind;
            } else {
                // Kind 7 is the scripted entity, ModEntity. The kind alone does not say which
                // script runs, so the mod's own type id is stored beside it.
                preset.entityKind = 7;
                preset.blockEntityId = IdOf(mod, ModKind::BLOCK_ENTITY, value);
            }
            preset.hasEntity = true;
        }
    }
}

// Copies the whole preset over the block, defaults included. A block with isTrigger set to true
// that takes a preset without that key ends with false, so block keys meant to override the preset
// must be read after this call. The scripts are shared pointers, so all blocks of a preset use the
// same two script objects.
void BlockDataTable::ApplyPreset(BlockData& block, const Json& value) const
{
    // While a mod is loading, the name is resolved through that mod's registry; otherwise the root
    // registry answers.
    const int id = g_loadingMod ? IdOf(*g_loadingMod, ModKind::BLOCK_CONFIG, value)
                                : RootRegistry(ModKind::BLOCK_CONFIG).GetID(value.ToString());
    const BlockPreset& p = presets.at(static_cast<size_t>(id));
    block.insideDrop = p.insideDrop;
    block.directionDraw = p.directionDraw;
    block.isTrigger = p.isTrigger;
    block.noSmartAct = p.noSmartAct;
    block.pOnActivated = p.pOnActivated;
    block.pOnClicked = p.pOnClicked;
    block.pOnRandomEvent = p.pOnRandomEvent;
    block.pOnPlaced = p.pOnPlaced;
    block.pOnTouchLiquid = p.pOnTouchLiquid;
    block.pOnDestroy = p.pOnDestroy;
    block.pOnScreenUpdate = p.pOnScreenUpdate;
    block.pOnDraw = p.pOnDraw;
    block.pOnDrawCover = p.pOnDrawCover;
    block.pOnDrawCoverGroup = p.pOnDrawCoverGroup;
    block.entityKind = p.entityKind;
    block.blockEntityId = p.blockEntityId;
    block.hasEntity = p.hasEntity;
    block.clientVM = p.clientVM;
    block.serverVM = p.serverVM;
    if (p.clientVM) block.hasPostRenderHook = p.clientVM->HasHook(ScriptHook::POST_RENDER_FURNITURE);
}

// Fills the block-wide tables from one mod's configuration file. Names become ids through the
// mod's registries, so these must be filled and the tables sized beforehand. Everything is
// appended, so calling this for several mods gathers their entries together.
void BlockDataTable::InitializeConfig(Mod& mod)
{
    const Json config = ReadModDataFileStrict(mod, "data\\block_config.json");
    // A file whose top level is not an object adds nothing and raises no error here.
    if (!config.IsObject()) return;

    for (const Json& element : config.Get("exParticles").Elements())
        for (const Json::Member& member : element.Members()) {
            auto& rules = exParticles.at(static_cast<size_t>(IdOf(mod, ModKind::BLOCK_PARTICLE, Json(member.first))));
            for (const Json& rule : member.second.Elements()) rules.push_back(ReadRule(rule));
        }

    ReadGrowGroups(mod, config, "growGroups", ModKind::GROW_GROUP, growGroups);
    ReadGrowGroups(mod, config, "hangGrowGroups", ModKind::HANG_GROW_GROUP, hangGrowGroups);

    for (const Json& element : config.Get("farmGroups").Elements())
        for (const Json::Member& member : element.Members()) {
            auto& items = farmGroups.at(static_cast<size_t>(IdOf(mod, ModKind::FARM_GROUP, Json(member.first))));
            for (const Json& item : member.second.Elements()) {
                int id = 0;
                // An item that is not a string is passed on as an empty value, and an entry is
                // still added for it below.
                ReadItemIdFromJson(id, item.IsString() ? item : Json(), IdReadMode::KEEP_NON_STRING);
                items.push_back(id);
            }
        }

    for (const Json& element : config.Get("placeChecks").Elements())
        for (const Json::Member& member : element.Members()) {
            // Held by reference, so both lists grow the stored check in place.
            PlaceCheck& check = placeChecks.at(static_cast<size_t>(IdOf(mod, ModKind::PLACE_CHECK, Json(member.first))));
            for (const Json& block : member.second.Get("bottomBlocks").Elements()) {
                int id = 0;
                ReadBlockIdFromJson(id, block, IdReadMode::REQUIRED);
                check.bottomBlocks.Add(id);
            }
            for (const Json& block : member.second.Get("topBlocks").Elements()) {
                int id = 0;
                ReadBlockIdFromJson(id, block, IdReadMode::REQUIRED);
                check.topBlocks.Add(id);
            }
        }

    // Ores differ from the sections above: "ores" is one object, not an array of objects, and its
    // groups are matched by name instead of through a registry. Two files that both name a group
    // "deep" therefore add to the same OreGroup.
    for (const Json::Member& member : config.Get("ores").Members()) {
        OreGroup* group = nullptr;
        for (OreGroup& g : oreGroups)
            if (g.name == member.first) {
                group = &g;
                break;
            }
        if (!group) {
            OreGroup fresh;
            fresh.name = member.first;
            // The pointer is taken after Add, from the index it returns, since growing a list may
            // move its elements. Nothing is added to oreGroups while the pointer is in use.
            group = &oreGroups[oreGroups.Add(std::move(fresh))];
        }
        for (const Json& d : member.second.Elements()) {
            OreDistribution ore;
            const Json& oreId = d.Get("oreId");
            // An oreId that is not a string leaves the id at 0, and the distribution is still
            // added with its other numbers.
            if (oreId.IsString()) ReadBlockIdFromJson(ore.oreId, oreId, IdReadMode::REQUIRED);
            ReadJsonInt(ore.density, d.Get("density"));
            ReadJsonInt(ore.radius, d.Get("radius"));
            ReadJsonInt(ore.startYi, d.Get("startYi"));
            ReadJsonInt(ore.endYi, d.Get("endYi"));
            group->dataList.Add(ore);
        }
    }
}
