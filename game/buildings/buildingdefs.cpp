// One building definition read into its record: three passes over the definition's members, so
// that a command, part or restraint may name anything defined anywhere in the object.
#include <stdexcept>
#include <unordered_map>

#include "blocks/jsonreaders.h"
#include "buildings/buildings.h"
#include "content/jsonids.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "type/kvstring.h"
#include "world/liquidregistry.h"

using Kelvane::Json;

namespace BuildingNS {

// DefEnumOf returns a name's position as the enum value, so the order here must follow the enum:
// "BC_CLEAR_LAKE" gives 2. The two tables below are bound to their enums in the same way.
const char* const kCommandTypeNames[COMMAND_TYPE_COUNT] = {
    "BC_NO_OP",          "BC_CLEAR",         "BC_CLEAR_LAKE",    "BC_CLEAR_FRONT", "BC_CLEAR_FURNITURE", "BC_CLEAR_BACK",
    "BC_CLEAR_LIQUID",   "BC_PLACE_TILE",    "BC_PLACE_FURNITURE", "BC_PLACE_CHEST", "BC_PLACE_SHOOTER",
    "BC_PLACE_BACK",     "BC_PLACE_LIQUID",  "BC_PLACE_WIRE",    "BC_PLACE_FIRE",  "BC_CAVER_START",     "BC_CAVER_END"};
const char* const kCheckTypeNames[CHECK_TYPE_COUNT] = {
    "NO_CHECK",
    "IS_X_GREATER_OR_EQUAL_TO",
    "IS_CENTER_X_GREATER_OR_EQUAL_TO",
    "IS_X_LESS_OR_EQUAL_TO",
    "IS_CENTER_X_LESS_OR_EQUAL_TO",
    "IS_Y_GREATER_OR_EQUAL_TO",
    "IS_CENTER_Y_GREATER_OR_EQUAL_TO",
    "IS_Y_LESS_OR_EQUAL_TO",
    "IS_CENTER_Y_LESS_OR_EQUAL_TO"};
const char* const kPartTypeNames[PART_TYPE_COUNT] = {"PT_NORMAL", "PT_START", "PT_END", "PT_MASK"};

// Tells whether a command colour counts: an index outside the table, a pipe colour, the no-op
// colour and the empty colour do not. A noOpColor or emptyColor of 0 means that none was set, so
// it excludes nothing.
bool Building::Counts(int32_t colorIndex) const
{
    if (colorIndex < 0 || static_cast<size_t>(colorIndex) >= commandColors.size()) return false;
    const CommandColor& c = commandColors[static_cast<size_t>(colorIndex)];
    if (c.pipe) return false;
    if (noOpColor != 0 && c.color == noOpColor) return false;
    if (emptyColor != 0 && c.color == emptyColor) return false;
    return true;
}

namespace {

// The names local to one definition: the first occurrence of a name keeps its index.
class DefNames {
public:
    // emplace leaves an existing key alone, which is what makes the first definition of a name
    // win.
    void Add(const std::string& name, int32_t index) { m_names.emplace(name, index); }
    // A name not defined throws what a mapper throws.
    int32_t Get(const Json& value) const
    {
        // A value that is no string is looked up as the empty name, so it normally ends in the
        // same error as an unknown one.
        const std::string name = value.IsString() ? value.ToString() : std::string();
        auto it = m_names.find(name);
        if (it == m_names.end())
            throw std::runtime_error(Kelvane::IString("Cannot get string key from mapper:\n%s\n", name.c_str()).Str());
        return it->second;
    }
    // Format names: a dictionary's error.
    int32_t GetFormat(const Json& value) const
    {
        auto it = m_names.find(value.IsString() ? value.ToString() : std::string());
        if (it == m_names.end()) throw std::runtime_error("Cannot get key from dictionary.");
        return it->second;
    }

private:
    std::unordered_map<std::string, int32_t> m_names;
};

// Finds a name's position in one of the tables above. N is deduced from the table, so the loop
// follows its length. An unknown name, or a value that is no string, throws.
template <size_t N>
int32_t DefEnumOf(const Json& value, const char* const (&names)[N])
{
    const std::string name = value.IsString() ? value.ToString() : std::string();
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int32_t>(i);
    throw std::runtime_error(Kelvane::IString("Cannot get string key from mapper:\n%s\n", name.c_str()).Str());
}

int32_t DefInt(const Json& value)
{
    // Starts at 0, so the result is defined even if the reader leaves it alone.
    int32_t out = 0;
    ReadJsonInt(out, value);
    return out;
}

int32_t DefBlockId(const Json& value)
{
    int32_t id = 0;
    ReadBlockIdFromJson(id, value, IdReadMode::REQUIRED);
    return id;
}

void ReadDefChecks(const Json& array, std::vector<Check>& out)
{
    if (!array.IsArray()) return;
    for (const Json& element : array.Elements()) {
        Check check;
        if (element.IsArray() && element.Size() > 0) {
            check.kind = DefEnumOf(element[0], kCheckTypeNames);
            // Values past the fourth take part in nothing: they are left out.
            const int count = std::min(element.Size() - 1, 4);
            // The name is element 0, so the values start at 1: ["IS_Y_LESS_OR_EQUAL_TO", 5, 2]
            // gives kind 7 with values[0] = 5 and values[1] = 2. Values not given keep their
            // defaults.
            for (int i = 0; i < count; ++i) check.values[i] = DefInt(element[i + 1]);
        } else {
            // A null value matches no check name, so an empty or non-array element ends the parse
            // with the mapper error.
            check.kind = DefEnumOf(Json(), kCheckTypeNames);
        }
        out.push_back(check);
    }
}

// Reads a caver in one of two forms: a bare number is the step, an object gives the angles and
// block lists. Anything else leaves the record at its defaults, and the caller still stores it, so
// cavers keep their array positions.
void ReadDefCaver(const Json& element, CaverData& caver)
{
    if (element.IsNumber()) {
        caver.step = DefInt(element);
        return;
    }
    if (!element.IsObject()) return;
    if (const Json* angles = element.TryGetMember("angles"); angles && angles->IsArray())
        for (const Json& a : angles->Elements()) caver.angles.push_back(a.IsNumber() ? a.ToDouble() : 0.0);
    if (const Json* ids = element.TryGetMember("removeFrontBlockIDs"); ids && ids->IsArray())
        for (const Json& n : ids->Elements()) caver.removeFrontBlockIds.push_back(DefBlockId(n));
    if (const Json* ids = element.TryGetMember("keepDigBlockIDs"); ids && ids->IsArray())
        for (const Json& n : ids->Elements()) caver.keepDigBlockIds.push_back(DefBlockId(n));
}

int32_t DefItemId(const Json& value)
{
    // Looked up in the root registry, so the definition has to spell the name as it is registered
    // there. An unregistered one throws.
    return RootRegistry(ModKind::ITEM).GetID(value.IsString() ? value.ToString() : std::string());
}

// "count" sets both ends, "min" and "max" one each, later members overriding earlier ones.
template <class Entry>
void ReadDefRange(const Json& element, Entry& entry)
{
    int32_t min = 0, max = 0;
    // Walks the members in their order because that order matters: {"max": 5, "count": 3} ends as
    // 3 to 3, while {"count": 3, "max": 5} ends as 3 to 5.
    for (const Json::Member& m : element.Members()) {
        if (m.first == "count") min = max = DefInt(m.second);
        else if (m.first == "min") min = DefInt(m.second);
        else if (m.first == "max") max = DefInt(m.second);
    }
    entry.min = min;
    // The span counts both ends: 2 to 5 gives 4, and a plain "count" gives 1.
    entry.span = max - min + 1;
}

// Fills one reward from its "rares" and "normals" lists. The element must be an object, which
// ParseBuilding checks first.
void ReadDefReward(const Json& element, Reward& reward)
{
    if (const Json* v = element.TryGetMember("rareGenCount")) reward.rareGenCount = DefInt(*v);
    if (const Json* rares = element.TryGetMember("rares"); rares && rares->IsArray()) {
        for (const Json& r : rares->Elements()) {
            RareItem item;
            if (r.IsObject()) {
                if (const Json* id = r.TryGetMember("itemId")) item.itemId = DefItemId(*id);
                ReadDefRange(r, item);
            }
            // Added even when the element was no object, so a malformed entry still takes a place
            // in the list.
            reward.rares.push_back(item);
        }
    }
    if (const Json* normals = element.TryGetMember("normals"); normals && normals->IsArray()) {
        for (const Json& n : normals->Elements()) {
            NormalItem item;
            if (n.IsObject()) {
                if (const Json* ids = n.TryGetMember("itemIds"); ids && ids->IsArray())
                    for (const Json& id : ids->Elements()) item.itemIds.push_back(DefItemId(id));
                if (const Json* rate = n.TryGetMember("rate"); rate && rate->IsNumber()) item.rate = rate->ToDouble();
                ReadDefRange(n, item);
            }
            reward.normals.push_back(item);
        }
    }
}

// One command array: its type and its arguments by type.
Command ReadDefCommand(const Json& array, const DefNames& rewards, const DefNames& formats, const std::string& where)
{
    Command c;
    if (!array.IsArray() || array.Size() == 0) {
        // No command has an empty name, so this lookup throws; an empty or non-array command is
        // refused rather than ignored.
        c.type = DefEnumOf(Json(), kCommandTypeNames);
        return c;
    }
    c.type = DefEnumOf(array[0], kCommandTypeNames);
    const int n = array.Size();
    // Null past the end of the array, so trailing arguments may be left out and their fields keep
    // the defaults.
    const auto arg = [&](int i) -> const Json* { return i < n ? &array[i] : nullptr; };
    switch (c.type) {
    case BC_PLACE_TILE:
    case BC_PLACE_FURNITURE:
    case BC_PLACE_BACK:
        if (arg(1)) c.id = DefBlockId(*arg(1));
        if (arg(2)) c.value = DefInt(*arg(2));
        // The format is given by name and stored as its index, which starts at 1.
        if (arg(3)) c.extra = formats.GetFormat(*arg(3));
        break;
    case BC_PLACE_CHEST:
        if (arg(1)) c.id = DefBlockId(*arg(1));
        // For chests and shooters the second argument is a reward's name, stored as its index in
        // b.rewards. An unknown name throws.
        if (arg(2)) c.value = rewards.Get(*arg(2));
        if (arg(3)) c.extra = formats.GetFormat(*arg(3));
        break;
    case BC_PLACE_SHOOTER:
        if (arg(1)) c.id = DefBlockId(*arg(1));
        if (arg(2)) c.value = rewards.Get(*arg(2));
        // Unlike a chest's third argument, this is a plain number and not a format name.
        if (arg(3)) c.extra = DefInt(*arg(3));
        break;
    case BC_PLACE_LIQUID:
        if (arg(1)) {
            ReadLiquidIdFromJson(c.id, *arg(1), IdReadMode::REQUIRED);
            // The value used when the liquid is named without a second argument. With a second
            // argument of 20, the line below replaces 63 by 20.
            c.value = 63;
        }
        if (arg(2)) c.value = DefInt(*arg(2));
        break;
    case BC_PLACE_WIRE:
        if (arg(1)) c.id = DefInt(*arg(1));
        if (arg(2)) c.value = DefInt(*arg(2));
        // A wire colour names one of the cell's four wire bits.
        if (c.id < 1 || c.id > 4)
            throw std::runtime_error(Kelvane::IString("%s: a wire colour is 1 to 4, not %d", where.c_str(), c.id).Str());
        break;
    case BC_CAVER_START:
    case BC_CAVER_END:
        // Each argument overwrites the one before, so the last wins: after the type, 1 and 2 leave
        // 2.
        for (int i = 1; i < n; ++i) c.value = DefInt(array[i]);
        break;
    default:
        // The remaining types take no arguments; extra elements are ignored.
        break;
    }
    return c;
}

} // namespace

// Fills the slot of an id, which Resize must have made beforehand, since Get throws otherwise.
// Errors are thrown from the middle of the work and leave the record partly filled, so a building
// whose parse threw is not to be used.
void Registry::ParseBuilding(int32_t id, const std::string& name, const Json& definition, const PartBundle& bundle,
                             const std::string& modId)
{
    Building& b = Get(id);
    // The lists below are appended to, so a slot parsed a second time has to start empty.
    b = Building();
    b.name = name;
    if (!definition.IsObject()) return;
    // These tables live for one call, so names cannot reach from one building into another.
    DefNames partNames, rewardNames, restraintNames, formatNames;

    // First pass: numbers, formats, checks, cavers, restraints, part records and rewards.
    for (const Json::Member& m : definition.Members()) {
        const Json& v = m.second;
        if (m.first == "noGenSubBiome") {
            b.noGenSubBiome = v.ToBool();
        } else if (m.first == "maxGenPartCount") {
            b.maxGenPartCount = DefInt(v);
        } else if (m.first == "limitSize") {
            b.limitSize = DefInt(v);
        } else if (m.first == "blockEntityFormat") {
            if (!v.IsObject()) continue;
            for (const Json::Member& f : v.Members()) {
                BEFormat format;
                if (const Json* fid = f.second.TryGetMember("formatId"); fid && fid->IsString()) format.formatId = fid->ToString();
                if (const Json* data = f.second.TryGetMember("data")) format.data = *data;
                b.blockEntityFormats.push_back(std::move(format));
                // The size is taken after the push, so the first format has index 1. Restraints,
                // parts and rewards take it before the push and start at 0.
                formatNames.Add(f.first.str(), static_cast<int32_t>(b.blockEntityFormats.size()));
            }
        } else if (m.first == "mainRestraints") {
            if (const Json* checks = v.TryGetMember("checks")) ReadDefChecks(*checks, b.mainChecks);
        } else if (m.first == "cavers") {
            if (!v.IsArray()) continue;
            for (const Json& element : v.Elements()) {
                CaverData caver;
                ReadDefCaver(element, caver);
                b.cavers.push_back(std::move(caver));
            }
        } else if (m.first == "restraints") {
            if (!v.IsArray()) continue;
            for (const Json& element : v.Elements()) {
                Restraint r;
                if (element.IsObject()) {
                    // The name is recorded before the push, so its index is the place the record
                    // is about to take. A restraint without a name is kept, but no part can refer
                    // to it.
                    if (const Json* n = element.TryGetMember("name"); n && n->IsString())
                        restraintNames.Add(n->ToString(), static_cast<int32_t>(b.restraints.size()));
                    if (const Json* checks = element.TryGetMember("checks")) ReadDefChecks(*checks, r.checks);
                }
                b.restraints.push_back(std::move(r));
            }
        } else if (m.first == "parts") {
            if (!v.IsArray()) continue;
            for (const Json& element : v.Elements()) {
                Part part;
                if (element.IsObject()) {
                    if (const Json* n = element.TryGetMember("name"); n && n->IsString())
                        partNames.Add(n->ToString(), static_cast<int32_t>(b.parts.size()));
                    // Still in the picture's own coordinates; the third pass makes it relative to
                    // the part's box.
                    if (const Json* hx = element.TryGetMember("hotX")) part.hotX = DefInt(*hx);
                    if (const Json* hy = element.TryGetMember("hotY")) part.hotY = DefInt(*hy);
                }
                // Pushed for non-objects too, so that b.parts matches the array and the third pass
                // can walk both with one index.
                b.parts.push_back(std::move(part));
            }
        } else if (m.first == "rewards") {
            if (!v.IsArray()) continue;
            for (const Json& element : v.Elements()) {
                Reward reward;
                if (element.IsObject()) {
                    if (const Json* n = element.TryGetMember("name"); n && n->IsString())
                        rewardNames.Add(n->ToString(), static_cast<int32_t>(b.rewards.size()));
                    ReadDefReward(element, reward);
                }
                b.rewards.push_back(std::move(reward));
            }
        }
    }

    // Second pass: the command colours, which the images need.
    for (const Json::Member& m : definition.Members()) {
        // Has to follow the first pass, because commands look up rewards and formats by name and
        // those may stand later in the definition.
        if (m.first != "commandColors" || !m.second.IsArray()) continue;
        for (const Json& element : m.second.Elements()) {
            CommandColor color;
            // Labels errors with the colour's position in the array, counted from 0.
            const std::string where = "building \"" + name + "\", command colour " + std::to_string(b.commandColors.size());
            if (element.IsObject()) {
                for (const Json::Member& c : element.Members()) {
                    if (c.first == "color") {
                        color.color = 0;
                        ReadJsonColor(color.color, c.second);
                    } else if (c.first == "pipe") {
                        color.pipe = c.second.ToBool();
                    } else if (c.first == "command" && c.second.IsArray()) {
                        for (const Json& cmd : c.second.Elements())
                            color.commands.push_back(ReadDefCommand(cmd, rewardNames, formatNames, where));
                    }
                }
            }
            // The first command decides: a non-pipe colour that begins with BC_NO_OP becomes the
            // no-op colour, and one without commands the empty colour. When several qualify, the
            // last one stays. Building::Counts leaves both out.
            if (!color.pipe && !color.commands.empty() && color.commands.front().type == BC_NO_OP) b.noOpColor = color.color;
            else if (!color.pipe && color.commands.empty()) b.emptyColor = color.color;
            b.commandColors.push_back(std::move(color));
        }
    }

    // Third pass: the parts' types, weights, links to names, and images.
    size_t budget = MAX_BUILDING_CELLS;
    // The budget is begun once for the building, outside the loops, and handed to the reading of
    // each image instead of starting anew for each part.
    for (const Json::Member& m : definition.Members()) {
        if (m.first != "parts" || !m.second.IsArray()) continue;
        size_t index = 0;
        for (const Json& element : m.second.Elements()) {
            // Element k belongs to record k from the first pass; at() throws should the two ever
            // differ in length.
            Part& part = b.parts.at(index);
            const int32_t partIndex = static_cast<int32_t>(index++);
            // A part that is no object has no picture either, so no box.
            if (!element.IsObject())
                throw std::runtime_error("building \"" + name + "\", part \"" + std::to_string(partIndex) +
                                         "\": the part has no image");
            // Read ahead of the member loop so that the part is filed by its final type, wherever
            // "type" stands in the object. A normal part enters none of the three lists.
            if (const Json* type = element.TryGetMember("type")) part.type = DefEnumOf(*type, kPartTypeNames);
            if (part.type == PT_START) b.startParts.push_back(partIndex);
            else if (part.type == PT_END) b.endParts.push_back(partIndex);
            else if (part.type == PT_MASK) b.maskParts.push_back(partIndex);
            const Json* partName = element.TryGetMember("name");
            // Error messages call the part by its name, or by its position when it has none.
            const std::string partLabel = partName && partName->IsString() ? partName->ToString() : std::to_string(partIndex);
            for (const Json::Member& p : element.Members()) {
                if (p.first == "weight") {
                    part.weight = DefInt(p.second);
                } else if (p.first == "unlinkParts" && p.second.IsArray()) {
                    // The first pass has collected the part names, so a part may name one that
                    // stands after it, or itself.
                    for (const Json& n : p.second.Elements()) part.unlinkParts.push_back(partNames.Get(n));
                } else if (p.first == "restraint") {
                    part.restraint = restraintNames.Get(p.second);
                } else if (p.first == "image" && p.second.IsArray()) {
                    // The first image goes to ReadBaseImage and the later ones to ReadLayerImage,
                    // so the order of the "image" array matters.
                    bool first = true;
                    for (const Json& image : p.second.Elements()) {
                        const std::string imageName = image.IsString() ? image.ToString() : std::string();
                        // The key joins the mod's id, the building's name and the image's name, so
                        // two buildings may use the same image name.
                        const ImageRuns runs = ReadImageRuns(bundle.Get(GetPartImageKey(modId, name, imageName)));
                        const std::string where =
                            "building \"" + name + "\", part \"" + partLabel + "\", image \"" + imageName + "\"";
                        if (first) ReadBaseImage(b, part, runs, where, budget);
                        else ReadLayerImage(b, part, runs, where, budget);
                        first = false;
                    }
                }
            }
            // A part without a picture has no box: placement could chain it without bound.
            if (part.width <= 0 || part.height <= 0)
                throw std::runtime_error("building \"" + name + "\", part \"" + partLabel + "\": the part has no image");
            // Done after the member loop, when the images have been read, as "image" may stand
            // anywhere in the object. A hotX of 10 with a minX of 3 becomes 7.
            part.hotX -= part.minX;
            part.hotY -= part.minY;
        }
    }

    // Comes last because it works on the finished record, with the types and unlinkParts of the
    // parts in place.
    BuildLinkGroups(b);
}

// A negative count is taken as 0. Resizing may move the records, so references from Get must not
// be kept across it.
void Registry::Resize(int count) { m_buildings.resize(static_cast<size_t>(count < 0 ? 0 : count)); }

const Building& Registry::Get(int32_t id) const
{
    // Ids outside the table throw. Id 0 passes here, although LimitSize treats it as no building.
    if (id < 0 || static_cast<size_t>(id) >= m_buildings.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_buildings[static_cast<size_t>(id)];
}

Building& Registry::Get(int32_t id)
{
    if (id < 0 || static_cast<size_t>(id) >= m_buildings.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_buildings[static_cast<size_t>(id)];
}

int32_t Registry::LimitSize(int32_t id) const
{
    // Gives 0 for an id without a building instead of throwing as Get does, so callers may ask
    // without checking first.
    return id >= 1 && static_cast<size_t>(id) < m_buildings.size() ? m_buildings[static_cast<size_t>(id)].limitSize : 0;
}

} // namespace BuildingNS
