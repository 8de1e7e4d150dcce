/*
 * Walks the body of a client-bound packet by a list of field kinds, checks the values and drops
 * them. ReadAndCheck gets the END-terminated list from ShapeOf, which looks it up in kRows, lets
 * ReadField consume one field after another, and closes with ExpectEnd, so a body may be neither
 * shorter nor longer than its list. Values refused here leave through Bad as BadPacketError, while
 * reading past the end is left to the stream's own error. Nothing is kept between calls: the read
 * position of the stream is what moves from step to step.
 */
#include "net/clientboundshapes.h"

#include <cmath>

#include "entities/packetfields.h"
#include "items/itemregistry.h"

using Kelvane::ByteStream;

namespace ClientBoundShapes {

namespace {

// Throws in all cases, so callers go on without a return after it. The packet id goes in front of
// the text so that the message tells which packet failed.
[[noreturn]] void Bad(int32_t id, const std::string& what)
{
    throw BadPacketError("client-bound " + std::to_string(id) + ": " + what);
}

// A count of records of at least `least` bytes each, against what is left.
uint32_t ReadCount(ByteStream& in, int32_t id, unsigned least, const char* what)
{
    const uint32_t n = in.ReadVarUInt();
    // Multiplied in 64 bits: a count of 0x40000001 with least 4 would wrap to 4 in 32 bits and
    // pass. Checking before a record is read also bounds the callers' loops by the size of the
    // body.
    if (uint64_t(n) * least > in.ReadableCount())
        Bad(id, std::string(what) + " count " + std::to_string(n) + " exceeds the " + std::to_string(in.ReadableCount()) +
                    " bytes left");
    return n;
}

void ReadFiniteF32(ByteStream& in, int32_t id, const char* field)
{
    const float v = in.ReadFloat();
    if (!std::isfinite(v)) Bad(id, std::string(field) + " is not a finite number");
}

// The varint is read unsigned but ids are signed, so 4294967295 becomes -1 and is refused just as
// 0 is.
void ReadEntity(ByteStream& in, int32_t id)
{
    const int32_t e = static_cast<int32_t>(in.ReadVarUInt());
    if (e < 1) Bad(id, "entity id " + std::to_string(e) + " names no entity");
}

void ReadBlock(ByteStream& in, ByteStream* copy = nullptr)
{
    const uint32_t n = in.ReadVarUInt();
    // Has to come before the copy: AddBatch is given just a pointer and n and cannot see where the
    // stream ends.
    in.EnsureReadable(n);
    if (copy && n) copy->AddBatch(in.ReadPointer(), n);
    in.Skip(n);
}

void ReadItemId(ByteStream& in, int32_t id)
{
    const int32_t item = static_cast<int32_t>(in.ReadVarUInt());
    // Without an item registry there is nothing to compare with, and the id passes unchecked.
    if (item < 1 || !g_itemRegistry) return;
    // Valid ids run from 1 up to and including ItemCount().
    if (item > g_itemRegistry->ItemCount()) Bad(id, "item id " + std::to_string(item) + " is not in the item table");
}

// Moves the stream past one field of kind f. Kinds such as MOTION, ACCOUNT and TIP_RECORD stand
// for several values, so the order of the reads within a case is part of the packet's form.
void ReadField(Field f, ByteStream& in, int32_t id)
{
    switch (f) {
    case VARINT: in.ReadVarUInt(); break;
    case ENTITY: ReadEntity(in, id); break;
    case I32: in.ReadInt32(); break;
    case F32: ReadFiniteF32(in, id, "a speed or angle"); break;
    case F64: ReadFiniteF64(in, id, "a coordinate or speed"); break;
    case BOOL:
    case BYTE: in.Read<uint8_t>(); break;
    case STRING: EntityNS::ReadPacketString(in); break;
    case BYTES: ReadBlock(in); break;
    case BIT_SET: {
        const uint32_t n = ReadCount(in, id, 4, "bit-set word");
        in.Skip(n * 4u);
        break;
    }
    case BUFF_LIST: {
        // Two bytes is the least a pair can take, one for each varint.
        const uint32_t n = ReadCount(in, id, 2, "buff");
        for (uint32_t i = 0; i < n; ++i) {
            in.ReadVarUInt();
            in.ReadVarUInt();
        }
        break;
    }
    case MOTION:
        ReadEntity(in, id);
        ReadFiniteF64(in, id, "x");
        ReadFiniteF64(in, id, "y");
        ReadFiniteF32(in, id, "speedX");
        ReadFiniteF32(in, id, "speedY");
        break;
    case ACCOUNT:
        EntityNS::ReadPacketString(in);
        in.ReadVarUInt();
        ReadBlock(in);
        ReadBlock(in);
        break;
    case ITEM_ID: ReadItemId(in, id); break;
    case RAW12: in.Skip(12); break;
    case RAW32: in.Skip(32); break;
    case RAW56: in.Skip(56); break;
    case RAW72: in.Skip(72); break;
    case PROJECTILE_PROPERTY: {
        const uint32_t index = in.ReadVarUInt();
        if (index > 5) Bad(id, "projectile property " + std::to_string(index) + " does not exist");
        // Indices 0 and 1 carry one byte, 2 to 5 an int32. A wrong width would leave bytes over
        // for ExpectEnd or run past the end of the body.
        if (index < 2) in.Read<uint8_t>();
        else in.ReadInt32();
        break;
    }
    case NPC_PROPERTY: {
        // Indices beyond the table carry no value.
        const uint32_t index = in.ReadVarUInt();
        // Indices 0, 1 and 7 to 9 take a byte, 2 to 6 an int32. For 12 neither branch reads, so in
        // kNpcProperty the body has to end right after the index.
        if (index < 2 || (index >= 7 && index <= 9)) in.Read<uint8_t>();
        else if (index <= 6) in.ReadInt32();
        break;
    }
    case MARKERS: {
        // Eight is 1 + 1 + 4 + 1 + 1: two short varints, the int32, and two empty strings of one
        // length byte each.
        const uint32_t n = ReadCount(in, id, 8, "marker");
        for (uint32_t i = 0; i < n; ++i) {
            in.ReadVarUInt();
            in.ReadVarUInt();
            in.ReadInt32();
            EntityNS::ReadPacketString(in);
            EntityNS::ReadPacketString(in);
        }
        break;
    }
    case VALUE_LIST: {
        // The pairs are read from a copy of the block, so a pair cut off at the block's end cannot
        // borrow bytes from the fields behind it.
        ByteStream inner;
        ReadBlock(in, &inner);
        while (inner.ReadableCount() > 0) {
            inner.ReadVarUInt();
            inner.ReadVarUInt();
        }
        break;
    }
    case TIP_RECORD:
        in.ReadInt32();
        // Passed over without a check, but they count: 4 + 4 + 8 + 8 + 4 + 4 makes the 32 bytes of
        // the record.
        in.Skip(4);
        ReadFiniteF64(in, id, "x");
        ReadFiniteF64(in, id, "y");
        in.ReadInt32();
        in.ReadInt32();
        break;
    // Leaves nothing to read, so ExpectEnd passes. REST must be the last field, since one placed
    // after it would find an empty body.
    case REST: in.Skip(in.ReadableCount()); break;
    case END: break;
    }
}

// Appends the END at which the loop in ReadAndCheck stops; without it the loop would run off the
// array.
#define SHAPE(name, ...) const Field name[] = {__VA_ARGS__, END}
// END is passed because an empty argument list would leave a stray comma in the braces. The loop
// stops at the first of the two.
SHAPE(kNone, END);
SHAPE(kEntity, ENTITY);
SHAPE(kMotion, MOTION);
SHAPE(kEntityRest, ENTITY, REST);
SHAPE(kEntityBlock, ENTITY, BYTES);
SHAPE(kEntityF32, ENTITY, F32);
SHAPE(kEntityVarint, ENTITY, VARINT);
SHAPE(kTwoF64, F64, F64);
SHAPE(kAddBuff, ENTITY, VARINT, VARINT, BOOL);
SHAPE(kPlayerAll, ENTITY, VARINT, ACCOUNT, F64, F64, BUFF_LIST, REST);
SHAPE(kPlayerProperty, ENTITY, VARINT, REST);
SHAPE(kPlayerItemSlot, ENTITY, VARINT, VARINT, ITEM_ID, REST);
SHAPE(kAdvancement, VARINT, BOOL);
SHAPE(kBitSet, BIT_SET);
SHAPE(kProjectileCreate, ENTITY, VARINT, VARINT, F64, F64, F64, F64);
SHAPE(kEntityUnique, ENTITY, VARINT);
SHAPE(kProjectileProperty, ENTITY, PROJECTILE_PROPERTY);
SHAPE(kOrbCreate, ENTITY, VARINT, BOOL, F64, F64, F64, F64);
// The item id is checked against the table, while the bytes REST takes after it are not looked at.
SHAPE(kDropCreate, ENTITY, VARINT, F64, F64, F64, F64, ITEM_ID, REST);
SHAPE(kTreeCreate, ENTITY, VARINT, VARINT, VARINT, VARINT, VARINT, F64, F64, BOOL, VARINT, BOOL);
SHAPE(kTreeUpdate, ENTITY, F64, F64, I32);
SHAPE(kNpcCreate, ENTITY, VARINT, VARINT, F64, F64, F64, F64, BUFF_LIST);
SHAPE(kNpcProperty, ENTITY, NPC_PROPERTY);
SHAPE(kNpcItemSlot, ENTITY, VARINT, ITEM_ID, REST);
SHAPE(kNpcAll, ENTITY, BOOL, REST);
SHAPE(kNpcHurt, ENTITY, F64, F64, F64, F64, BOOL, VARINT, VARINT);
SHAPE(kNpcAttack, ENTITY, VARINT, VARINT, VARINT);
SHAPE(kEffectEvent, RAW56);
SHAPE(kTip, TIP_RECORD);
SHAPE(kDigStage, VARINT, VARINT, BOOL, VARINT);
SHAPE(kGuiId, VARINT);
SHAPE(kGuiSlots, VARINT, BYTES);
SHAPE(kGuiValues, VARINT, VALUE_LIST);
SHAPE(kString, STRING);
SHAPE(kEffectCreate, VARINT, F64, F64, F64, F64, F64, F64, F64, I32, I32, BOOL);
SHAPE(kBlockEntity, VARINT, VARINT, RAW12);
SHAPE(kUnitPos, VARINT, VARINT);
SHAPE(kGuiHook, VARINT, RAW72);
SHAPE(kModPacket, VARINT, BYTES);
SHAPE(kTextTip, STRING, F64, F64, BYTE, BYTE, BYTE);
#undef SHAPE

// The shape points at one of the static arrays above, so rows can share a shape and the pointer
// ShapeOf returns stays valid.
struct Row {
    int32_t id;
    const Field* shape;
};

const Row kRows[] = {
    {6, kPlayerAll},          {7, kEntity},           {8, kMotion},          {12, kPlayerProperty},
    {13, kEntityF32},         {14, kPlayerItemSlot},  {15, kTwoF64},         {16, kAddBuff},
    {17, kEntityVarint},      {19, kEffectEvent},     {20, kTip},            {21, kTip},
    {22, kProjectileCreate},  {23, kMotion},          {24, kEntityUnique},   {25, kProjectileProperty},
    {26, kOrbCreate},         {27, kMotion},          {28, kEntity},         {29, kDropCreate},
    {30, kMotion},            {31, kEntity},          {32, kTreeCreate},     {33, kTreeUpdate},
    {34, kEntity},            {37, kNpcCreate},       {38, kMotion},         {39, kEntity},
    {40, kNpcProperty},       {41, kNpcItemSlot},     {42, kEntityVarint},   {43, kEntity},
    {44, kEntityF32},         {45, kEntityF32},       {46, kAddBuff},        {47, kEntityVarint},
    {50, kDigStage},          {53, kGuiId},           {54, kGuiId},          {55, kGuiSlots},
    {56, kGuiId},             {57, kGuiValues},       {59, kNone},           {60, kString},
    {61, kNone},              {62, kTwoF64},          {63, kTwoF64},         {66, kAdvancement},
    {67, kBitSet},            {68, kString},          {72, kEntityRest},
    {74, kEntityRest},        {75, kNpcAll},          {76, kNpcHurt},        {77, kEntityRest},
    {78, kEntityRest},        {79, kEntityRest},      {80, kEntityRest},     {81, kEffectCreate},
    {82, kBlockEntity},       {83, kUnitPos},         {84, kBlockEntity},    {85, kGuiHook},
    {92, kEntityBlock},    {93, kNpcAttack},
    {94, kEntity},            {95, kModPacket},       {96, kTextTip},        {97, kTwoF64},
};

} // namespace

// Unlike ReadFiniteF32 this hands the value back, for callers that go on to use the number.
double ReadFiniteF64(ByteStream& in, int32_t id, const char* field)
{
    const double v = in.ReadDouble();
    if (!std::isfinite(v)) Bad(id, std::string(field) + " is not a finite number");
    return v;
}

void ExpectEnd(const ByteStream& in, int32_t id)
{
    if (in.ReadableCount() != 0) Bad(id, std::to_string(in.ReadableCount()) + " bytes follow the last field");
}

const Field* ShapeOf(int32_t id)
{
    // The first row with the id wins, so a second row for the same id would have no effect.
    for (const Row& row : kRows)
        if (row.id == id) return row.shape;
    return nullptr;
}

bool ReadAndCheck(int32_t id, ByteStream& body)
{
    const Field* shape = ShapeOf(id);
    // An id without a row is not an error, and the body is left untouched. That differs from
    // kNone, as for id 59, where a row exists and the body must be empty.
    if (!shape) return false;
    // For id 13 the shape is ENTITY, F32, END: a varint of 1 or more, a finite float, then the
    // loop stops and no byte may be left.
    for (const Field* f = shape; *f != END; ++f) ReadField(*f, body, id);
    ExpectEnd(body, id);
    return true;
}

} // namespace ClientBoundShapes
