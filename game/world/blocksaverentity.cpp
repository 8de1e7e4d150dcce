/*
 * Converts a block entity's save record to and from a Json tree and a flat encoded stream. Every
 * reader goes through ReadPlace first, which checks the place and sets kind and id; only then is
 * the mod data read, because it depends on kind. The tag data is kept either as a tree in tagData,
 * filled by FromJson, or in its stored form in tagForm, filled by ReadFlat, and each reader
 * empties the other. WriteFlat can thus copy stored tag data through without building a tree.
 */
#include "world/blocksaverentity.h"

#include <cmath>
#include <optional>

#include "blockentities/entitykinds.h"
#include "content/nameidmapper.h"
#include "world/unit.h"

using Kelvane::Json;

namespace WorldNS {

namespace {

// A whole number in [low, high].
bool WholeNumber(const Json& v, int64_t low, int64_t high, int64_t& out)
{
    if (v.IsIntegral()) {
        out = v.ToInt();
    } else if (v.IsFloating()) {
        const double d = v.ToDouble();
        // The range is tested before the cast because converting a double that does not fit an
        // int64_t is undefined. With limits 0 and 31, 3.0 passes as 3, while 3.5 and 32.0 are
        // refused.
        if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high)) return false;
        out = static_cast<int64_t>(d);
    } else {
        return false;
    }
    return out >= low && out <= high;
}

} // namespace

std::string BlockSaverEntity::Name(const NameIdMapper& kinds) const
{
    if (BlockNS::KindIsNative(kind)) return BlockNS::EntityKindName(kind);
    // An id outside the mapper's range gives an empty name instead of reaching GetName.
    return id >= 1 && id <= kinds.Count() ? kinds.GetName(id) : std::string();
}

Json BlockSaverEntity::ToJson(const NameIdMapper& kinds) const
{
    Json j = Json::MakeObject();
    j["id"] = Json(Name(kinds));
    j["chunkXi"] = Json(chunkXi);
    j["chunkYi"] = Json(chunkYi);
    j["xInChunk"] = Json(static_cast<int>(xInChunk));
    j["yInChunk"] = Json(static_cast<int>(yInChunk));
    j["tagData"] = TagData();
    if (!modData.IsNull()) j["modData"] = modData;
    return j;
}

// The chunk coordinates written are the caller's arguments, not the record's own chunkXi and
// chunkYi, which ToJson uses.
void BlockSaverEntity::WriteFlat(const NameIdMapper& kinds, int32_t inChunkXi, int32_t inChunkYi, Kelvane::FlatJson& codec,
                                 Kelvane::ByteStream& out) const
{
    // The members in ToJson's order.
    codec.Clear();
    // The head states the member count up front, so it must equal the number of keys encoded
    // below: six, plus one when there is mod data.
    codec.EncodeObjectHead(modData.IsNull() ? 6 : 7);
    codec.EncodeKey("id");
    codec.EncodeString(Name(kinds));
    codec.EncodeKey("chunkXi");
    codec.EncodeInt(inChunkXi);
    codec.EncodeKey("chunkYi");
    codec.EncodeInt(inChunkYi);
    codec.EncodeKey("xInChunk");
    codec.EncodeInt(xInChunk);
    codec.EncodeKey("yInChunk");
    codec.EncodeInt(yInChunk);
    codec.EncodeKey("tagData");
    // A filled tagForm takes precedence over tagData, so code that sets tagData must also clear
    // tagForm or the old data would be written.
    if (tagForm.Structure().Empty()) codec.Encode(tagData);
    else codec.AppendDocument(tagForm, 1);
    if (!modData.IsNull()) {
        codec.EncodeKey("modData");
        codec.Encode(modData);
    }
    codec.WriteStreams(out);
}

bool BlockSaverEntity::FromJson(const Json& value, const NameIdMapper& kinds, std::string* problem, bool* unknownKind)
{
    if (!ReadPlace(value, kinds, problem, unknownKind)) return false;
    const Json* data = value.TryGetMember("tagData");
    tagData = data ? *data : Json();
    tagForm.Clear();
    ReadModData(value);
    return true;
}

bool BlockSaverEntity::FromJson(Json&& value, const NameIdMapper& kinds, std::string* problem, bool* unknownKind)
{
    if (!ReadPlace(value, kinds, problem, unknownKind)) return false;
    Json* data = value.TryGetMember("tagData");
    // Moved out only after ReadPlace has accepted the record, so a refused value is left whole for
    // the caller.
    tagData = data ? std::move(*data) : Json();
    tagForm.Clear();
    ReadModData(value);
    return true;
}

bool BlockSaverEntity::ReadFlat(Kelvane::FlatJson& codec, const NameIdMapper& kinds, std::string* problem, bool* unknownKind)
{
    codec.BeginReading();
    // ReadPlace refuses a value that is not an object, so this path reports the same problem text
    // as FromJson.
    if (codec.PeekType() != Kelvane::JsonType::Object) return ReadPlace(codec.Decode(), kinds, problem, unknownKind);
    // The whole record is checked first, then its members are read where they lie: the place
    // members as values (a handful of scalars), "tagData" copied over in its stored form.
    enum { ID, CHUNK_X, CHUNK_Y, X, Y, TAG_DATA, MOD_DATA, MEMBERS };
    std::optional<Kelvane::FlatJson::Mark> found[MEMBERS];
    // The names must stand in the order of the enum above, since its constants index the found
    // marks.
    const Kelvane::FlatJson::Mark end =
        codec.FindMembers(0, {"id", "chunkXi", "chunkYi", "xInChunk", "yInChunk", "tagData", "modData"}, found);
    Json place = Json::MakeObject(5);
    const char* const names[] = {"id", "chunkXi", "chunkYi", "xInChunk", "yInChunk"};
    for (int i = ID; i <= Y; ++i) {
        // A member that was not found stays out of the small object, so ReadPlace judges it just
        // as it would one missing from a Json record.
        if (!found[i]) continue;
        codec.Rewind(*found[i]);
        place[names[i]] = codec.ReadValue(1);
    }
    if (!ReadPlace(place, kinds, problem, unknownKind)) return false;
    tagData = Json();
    tagForm.Clear();
    if (found[TAG_DATA]) {
        codec.Rewind(*found[TAG_DATA]);
        tagForm.CopyValue(codec, 1);
    }
    modData = Json();
    // Tests the kind that ReadPlace has just set, so this cannot move above that call. Mod data on
    // a record of another kind is dropped.
    if (found[MOD_DATA] && kind == BlockNS::KIND_MOD) {
        codec.Rewind(*found[MOD_DATA]);
        Json fields = codec.ReadValue(1);
        if (fields.IsObject()) modData = std::move(fields);
    }
    // The member reads moved the codec's position about, so it is put at the mark FindMembers
    // returned for the end.
    codec.Rewind(end);
    return true;
}

void BlockSaverEntity::ReadModData(const Json& value)
{
    // Only an object can hold field values; anything else reads as none.
    const Json* fields = kind == BlockNS::KIND_MOD ? value.TryGetMember("modData") : nullptr;
    // Reads kind, so ReadPlace must have run for this record beforehand.
    modData = fields && fields->IsObject() ? *fields : Json();
}

// No member or unknownKind is written until every check has passed, so a refused record leaves the
// object's earlier place, kind and id unchanged.
bool BlockSaverEntity::ReadPlace(const Json& value, const NameIdMapper& kinds, std::string* problem, bool* unknownKind)
{
    const auto fail = [problem](const char* why) {
        if (problem) *problem = why;
        return false;
    };
    if (!value.IsObject()) return fail("a block entity record is not an object");
    const Json& name = value["id"];
    if (!name.IsString() && !name.IsNull()) return fail("a block entity's kind is not a name");
    int64_t cxi = 0, cyi = 0, x = 0, y = 0;
    if (!WholeNumber(value["chunkXi"], INT32_MIN, INT32_MAX, cxi) ||
        !WholeNumber(value["chunkYi"], INT32_MIN, INT32_MAX, cyi))
        return fail("a block entity's chunk is not a whole number");
    if (!WholeNumber(value["xInChunk"], 0, CHUNK_MASK, x) || !WholeNumber(value["yInChunk"], 0, CHUNK_MASK, y))
        return fail("a block entity's place lies outside its chunk");
    const std::string text = name.ToString();
    const int32_t machine = BlockNS::EntityKindOfName(text);
    // Native names are tried first, so a mod entity with the same name as a native kind would be
    // read as the native one.
    if (BlockNS::KindIsNative(machine)) {
        kind = machine;
        id = 0;
    } else {
        id = text.empty() ? 0 : kinds.FindID(text);
        // A name the mapper does not know is not a failure: the record is accepted with kind 0,
        // and unknownKind tells the caller. An empty name also gives kind 0 but is not reported as
        // unknown.
        kind = id > 0 ? BlockNS::KIND_MOD : 0;
    }
    if (unknownKind) *unknownKind = !text.empty() && kind == 0;
    chunkXi = static_cast<int32_t>(cxi);
    chunkYi = static_cast<int32_t>(cyi);
    xInChunk = static_cast<int16_t>(x);
    yInChunk = static_cast<int16_t>(y);
    return true;
}

} // namespace WorldNS
