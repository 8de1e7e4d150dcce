#pragma once
// BlockSaverEntity: a block entity in the form it travels in with a chunk buffer -- written to a
// chunk file, read back from one, or delivered by world generation. Each section of a chunk keeps
// a list of them; the unit's front tag holds the record's index + 1 in its bits 0-9, so a section
// holds at most MAX_PER_SECTION records.
//
// Its JSON form: {"id": the block-entity kind's registry name, "chunkXi", "chunkYi", "xInChunk",
// "yInChunk", "tagData": any JSON value}. The machine kinds (1 to 6) are named by their kind name
// ("Storage", "Smelt", ...) and carry their own form in "tagData"; a scripted entity is named by its
// type's registry name (no type may take a kind's name) and carries its script data, and its
// typed mod data by field name in "modData" when it has any. A record with neither has the name "".
#include <cstdint>
#include <string>

#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

class NameIdMapper;

namespace WorldNS {

struct BlockSaverEntity {
    // Slot numbers live in 10 bits of the front tag, 0 meaning none.
    static constexpr int MAX_PER_SECTION = 1023;

    // The block-entity kind: 1 to 6 a machine, 7 scripted, 0 unknown.
    int32_t kind = 0;
    // The scripted type id (kind 7).
    int32_t id = 0;
    int32_t chunkXi = 0;
    int32_t chunkYi = 0;
    int16_t xInChunk = 0;
    int16_t yInChunk = 0;
    // "tagData" either as a JSON value or as its stored binary form (a document of the one value),
    // which live machines write and chunk files read without building the value in between. At
    // most one is set: an empty tagForm means tagData holds it.
    Kelvane::Json tagData;
    Kelvane::FlatJson tagForm;
    // A scripted entity's mod data ({field: value}); null when it has none.
    Kelvane::Json modData;

    // The record's "tagData" as a JSON value, whichever form holds it.
    Kelvane::Json TagData() const { return tagForm.Structure().Empty() ? tagData : tagForm.Value(); }
    // kinds: the block-entity kinds' registry.
    Kelvane::Json ToJson(const NameIdMapper& kinds) const;
    // Writes the stored document Kelvane::FlatJson::Write(ToJson(kinds), out) writes, with the
    // chunk given in place of the record's own, without building or copying anything of the
    // record: codec is scratch space a writer keeps from record to record.
    void WriteFlat(const NameIdMapper& kinds, int32_t inChunkXi, int32_t inChunkYi, Kelvane::FlatJson& codec,
                   Kelvane::ByteStream& out) const;
    // Reads the JSON form. False, with the reason in problem, when it is not an object or a
    // coordinate is not a whole number (xInChunk and yInChunk 0 to 1023). A name that is neither a
    // machine kind nor a type the registry holds reads as kind 0 and sets unknownKind.
    bool FromJson(const Kelvane::Json& value, const NameIdMapper& kinds, std::string* problem = nullptr,
                  bool* unknownKind = nullptr);
    // The same, taking the value's "tagData" over instead of copying it.
    bool FromJson(Kelvane::Json&& value, const NameIdMapper& kinds, std::string* problem = nullptr,
                  bool* unknownKind = nullptr);
    // The same from the stored document codec holds (its read position at the record), with
    // Decode's checks; "tagData" is kept in its stored form. Throws as Decode does for a document
    // that is malformed.
    bool ReadFlat(Kelvane::FlatJson& codec, const NameIdMapper& kinds, std::string* problem = nullptr,
                  bool* unknownKind = nullptr);

private:
    // The "id" ToJson writes.
    std::string Name(const NameIdMapper& kinds) const;
    // Everything FromJson reads but "tagData" and "modData".
    bool ReadPlace(const Kelvane::Json& value, const NameIdMapper& kinds, std::string* problem, bool* unknownKind);
    // A scripted entity's "modData" object (none for any other kind or value).
    void ReadModData(const Kelvane::Json& value);

public:
    bool operator==(const BlockSaverEntity& o) const
    {
        return kind == o.kind && id == o.id && chunkXi == o.chunkXi && chunkYi == o.chunkYi && xInChunk == o.xInChunk &&
               yInChunk == o.yInChunk && TagData() == o.TagData() && modData == o.modData;
    }
};

} // namespace WorldNS
