/*
 * Keeps a block entity's place and carries the entity into and out of its chunk record. Native
 * kinds go through their own record form, as a Json value or in binary; scripted kinds go through
 * their script data. Both record readers note the place first and put it back last, so a position
 * in the data cannot move the entity. The place is set through SetPlace, which derives the world
 * position from chunk and offset.
 */
#include "blockentities/entity.h"

namespace BlockNS {

Entity::Entity(int32_t k) : kind(k) {}

Entity::~Entity()
{
    // Either class may have been handed out for the same address.
    static const char* const kTypes[] = {"BlockNS::Entity", "BlockNS::ModEntity"};
    ForgetReferences(this, kTypes, 2);
}

Kelvane::Json Entity::ToJson() const
{
    Kelvane::Json out = Kelvane::Json::MakeObject(4);
    out["xInChunk"] = static_cast<int>(xInChunk);
    out["yInChunk"] = static_cast<int>(yInChunk);
    out["chunkXi"] = chunkXi;
    out["chunkYi"] = chunkYi;
    return out;
}

// Must match ToJson key for key; a member added there needs its pair here and a higher head count.
void Entity::WriteBaseForm(Kelvane::FlatJson& out) const
{
    out.EncodeObjectHead(4);
    out.EncodeKey("xInChunk");
    out.EncodeInt(xInChunk);
    out.EncodeKey("yInChunk");
    out.EncodeInt(yInChunk);
    out.EncodeKey("chunkXi");
    out.EncodeInt(chunkXi);
    out.EncodeKey("chunkYi");
    out.EncodeInt(chunkYi);
}

void Entity::FromJson(const Kelvane::Json& json)
{
    if (!json.IsObject()) return;
    const int32_t lx = json["xInChunk"].ToInt(), ly = json["yInChunk"].ToInt();
    SetPlace(lx, ly, json["chunkXi"].ToInt(), json["chunkYi"].ToInt());
}

void Entity::ReadBase(const Kelvane::Json& form)
{
    // Qualified to avoid virtual dispatch, which would hand the place form to the machine's own
    // FromJson.
    if (const Kelvane::JsonObject* o = form.TryGetObject())
        if (const Kelvane::Json* base = o->Find(std::string("base"))) Entity::FromJson(*base);
}

Kelvane::Json Entity::RecordData() const { return KindIsNative(kind) ? RecordJson() : SaveScriptData(); }

void Entity::ReadRecordData(const Kelvane::Json& data)
{
    const int16_t lx = xInChunk, ly = yInChunk;
    const int32_t cx = chunkXi, cy = chunkYi;
    if (KindIsNative(kind)) {
        // Null data leave a native entity as constructed, while a script is handed the null.
        if (!data.IsNull()) ReadRecordJson(data);
    } else {
        LoadScriptData(data);
    }
    SetPlace(lx, ly, cx, cy);
}

bool Entity::WriteRecordForm(Kelvane::FlatJson& form) const
{
    form.Clear();
    if (!KindIsNative(kind)) return false;
    WriteForm(form);
    return true;
}

void Entity::ReadRecordForm(const Kelvane::FlatJson& form)
{
    const int16_t lx = xInChunk, ly = yInChunk;
    const int32_t cx = chunkXi, cy = chunkYi;
    Kelvane::FlatJson reader;
    reader.Borrow(form);
    if (KindIsNative(kind)) {
        if (reader.PeekType() != Kelvane::JsonType::Null) ReadForm(reader);
    } else {
        LoadScriptData(reader.Decode());
    }
    SetPlace(lx, ly, cx, cy);
}

void Entity::SetPlace(int32_t lx, int32_t ly, int32_t cx, int32_t cy)
{
    // The mask wraps offsets into 0..1023 without adjusting the chunk: 1030 becomes 6, -1 becomes
    // 1023.
    xInChunk = static_cast<int16_t>(lx & 1023);
    yInChunk = static_cast<int16_t>(ly & 1023);
    chunkXi = cx;
    chunkYi = cy;
    // Multiplied in 64 bits so a large chunk index cannot overflow. Chunk -1 with offset 1023
    // gives -1.
    locXi = static_cast<int32_t>(static_cast<int64_t>(cx) * 1024 + xInChunk);
    locYi = static_cast<int32_t>(static_cast<int64_t>(cy) * 1024 + yInChunk);
}

void Entity::SetAnimation(int32_t value)
{
    const uint8_t v = static_cast<uint8_t>(value);
    // Compared after truncation: 256 on an entity showing 0 is no change.
    if (v == animation) return;
    animation = v;
    animationChanged = true;
}

} // namespace BlockNS
