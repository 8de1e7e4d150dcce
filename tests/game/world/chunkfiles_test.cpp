// Chunk files: what a save writes, that a read gives every stored field back, the two earlier cell
// forms, palettes that keep cells by name whatever ids the registries give, every damaged file
// moved aside and never written over, and the pictures of loaded chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "graphics/image.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"
#include "support/kvtestvalues.h"
#include "utils/kvcompressor.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"
#include "world/chunkcapture.h"
#include "world/chunkfiles.h"
#include "world/encodedfile.h"
#include "world/savejournal.h"
#include "world/saveunit.h"

using namespace WorldNS;
using Kelvane::ByteStream;
using Kelvane::IString;
using Kelvane::Json;
using KvTest::Logged;
using KvTest::ReadAll;
using KvTest::TextOf;
using KvTest::Int32Bytes;
using KvTest::Contains;

namespace fs = std::filesystem;

namespace {

// Every field of a cell, stored or not.
struct Fields {
    // Every default is zero or false, so Fields() describes an empty cell, and the tests compare
    // against Fields().Text() where a cell must come back blank. A field added here has to go into
    // Make, Of and Text too, since the comparisons are made on the text and would not see it
    // otherwise.
    uint32_t front = 0, tag = 0;
    bool frontSlope = false, subUnit = false, entityMark = false;
    uint32_t frontState = 0;
    uint32_t wall = 0;
    bool wallSlope = false, placedWall = false, noLiquid = false;
    uint32_t liquid = 0, amount = 0, wires = 0, wiresActive = 0;
    uint32_t animation = 0;
    bool walkMark = false, queued = false, trackSkip = false;

    // Sets the bits of the cell field by field instead of through WriteTileFront or WriteWall, so
    // that a case can hold mixtures such as a tag without a front, wall marks without a wall or a
    // liquid under noLiquid.
    Unit Make() const
    {
        Unit u;
        u.SetFrontIDBits(front);
        u.frontTag = tag;
        u.SetFlag2(Unit::FRONT_SLOPE, frontSlope);
        u.SetFlag2(Unit::SUB_UNIT, subUnit);
        u.SetFlag3(Unit::ENTITY_MARK, entityMark);
        u.SetFrontState(frontState);
        u.SetWallIDBits(wall);
        u.SetFlag2(Unit::WALL_SLOPE, wallSlope);
        u.SetFlag3(Unit::PLACED_WALL, placedWall);
        u.SetLiquidBits(liquid, amount);
        u.SetFlag2(Unit::NO_LIQUID, noLiquid);
        // The shifts do not mask their values: wires and wiresActive must stay within 0 to 15, or
        // they would run into the neighbouring bits of word1. The bitwise or counts on both fields
        // being zero in the fresh cell.
        u.word1 |= (wires << Unit::WIRES_SHIFT) | (wiresActive << Unit::WIRES_ACTIVE_SHIFT);
        u.SetAnimationIndex(animation);
        u.SetFlag2(Unit::WIRE_WALK_MARK, walkMark);
        u.SetFlag3(Unit::LIQUID_QUEUED, queued);
        u.SetFlag3(Unit::TRACK_SKIP, trackSkip);
        return u;
    }
    // The reverse of Make. Liquid id and amount are taken through the raw accessors, so that the
    // comparison sees the bits a read left in the cell, even where noLiquid is set or no liquid
    // goes with the amount.
    static Fields Of(const Unit& u)
    {
        Fields f;
        f.front = u.FrontID();
        f.tag = u.frontTag;
        f.frontSlope = u.FrontSlope();
        f.subUnit = u.IsSubUnit();
        f.entityMark = u.EntityMark();
        f.frontState = u.FrontState();
        f.wall = u.WallID();
        f.wallSlope = u.WallSlope();
        f.placedWall = u.PlacedWall();
        f.noLiquid = u.NoLiquid();
        f.liquid = u.RawLiquidID();
        f.amount = u.RawLiquidAmount();
        f.wires = u.Wires();
        f.wiresActive = u.WiresActive();
        f.animation = u.AnimationIndex();
        f.walkMark = u.WireWalkMark();
        f.queued = u.LiquidQueued();
        f.trackSkip = u.TrackSkip();
        return f;
    }
    // Two cells are compared through this text, so that a failed expectation prints all fields
    // side by side instead of raw bytes. The buffer holds the longest case: the format has fewer
    // than 200 characters and the numbers add at most ten digits each.
    std::string Text() const
    {
        char t[400];
        std::snprintf(t, sizeof t,
                      "front %u tag %#x slope %d sub %d mark %d state %u | wall %u slope %d placed %d | noLiquid %d "
                      "liquid %u amount %u | wires %u active %u | anim %u walk %d queued %d skip %d",
                      front, tag, frontSlope, subUnit, entityMark, frontState, wall, wallSlope, placedWall, noLiquid,
                      liquid, amount, wires, wiresActive, animation, walkMark, queued, trackSkip);
        return t;
    }
};

// A chunk stream built section by section, as any writer might have made it.
class StreamBuilder {
public:
    // Writes the 12-byte head that comes before the sections: version, chunk x and chunk y, an
    // int32 each. SectionsOf skips the same 12 bytes. A file read through Load must name the chunk
    // it is loaded as, so cx and cy matter there.
    explicit StreamBuilder(int32_t version = 2, int32_t cx = 0, int32_t cy = 0)
    {
        m_s.WriteInt32(version);
        m_s.WriteInt32(cx);
        m_s.WriteInt32(cy);
    }
    // Appends tag, length and content, the length taken from the content itself. A case that needs
    // a length at odds with its bytes writes the section header through Raw instead.
    StreamBuilder& Section(int32_t tag, const std::string& content)
    {
        return Raw(Int32Bytes(tag) + Int32Bytes(static_cast<int32_t>(content.size())) + content);
    }
    // Appends bytes as given, with no tag or length, which is how the damage cases make wrong
    // lengths and headers cut short. Like the other builders it returns the stream builder, so
    // that sections can be chained in the order they should lie.
    StreamBuilder& Raw(const std::string& bytes)
    {
        if (!bytes.empty()) m_s.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
        return *this;
    }
    // A cell section of 16 MiB: zeros but for the given 16-byte records at their cell numbers.
    StreamBuilder& Cells(int32_t tag, const std::vector<std::pair<int, std::string>>& records,
                         uint32_t bytes = ChunkFiles::UNITS_BYTES)
    {
        // The length written is the bytes argument, which the size cases set to other than 16 MiB.
        // Records are copied without a range check, so a short section may be given none; the
        // short cases pass an empty list.
        m_s.WriteInt32(tag);
        m_s.WriteInt32(static_cast<int32_t>(bytes));
        // The content starts here, after tag and length. The offset is kept rather than a pointer,
        // because the resize below may move the buffer. Record r then lies at at + r * 16, so cell
        // 3 starts 48 bytes into the content.
        const unsigned at = m_s.Count();
        m_s.Resize(at + bytes);
        for (const auto& r : records) std::memcpy(m_s.Data() + at + size_t(r.first) * 16, r.second.data(), 16);
        return *this;
    }
    const ByteStream& Stream() const { return m_s; }
    // The file: int32 count and the deflated stream.
    std::string File() const
    {
        // Compresses a copy, so the builder keeps its plain stream and may be asked for the file
        // again. The count in front is that of the packed bytes, not of the inflated stream; the
        // payload-size cases replace just these four bytes.
        ByteStream s(m_s), packed;
        Kelvane::Compressor::Compress(s, packed);
        return Int32Bytes(static_cast<int32_t>(packed.Count())) + TextOf(packed);
    }

private:
    // The uncompressed stream: the head from the constructor, then the sections in the order they
    // were added. Nothing goes back to correct what is already written.
    ByteStream m_s;
};

// A palette section's content: one stream string of JSON text.
std::string Palette(const std::string& json)
{
    // The text goes in unparsed, so a case can store broken JSON or something other than a list.
    // Where a saved palette is compared byte for byte, the text must also have the writer's
    // spacing, a comma and one blank between names.
    ByteStream s;
    s.WriteString(json);
    return TextOf(s);
}

std::string FlatDoc(const Json& value)
{
    // The document is given without tag or length. Block-entity groups put several of them back to
    // back, so a reader has to find the end of one document to reach the next.
    ByteStream s;
    Kelvane::FlatJson::Write(value, s);
    return TextOf(s);
}

std::string Record(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    // One 16-byte cell of forms 2 and 3. As the cases use it, w0 is the tag, w1 the front index
    // with the sub-unit bit at 28 and the state from bit 29, w2 the wall index in its low 20 bits
    // with the liquid from bit 25, and w3 begins with the liquid amount. The casts keep the bits
    // as they are.
    return Int32Bytes(int32_t(w0)) + Int32Bytes(int32_t(w1)) + Int32Bytes(int32_t(w2)) + Int32Bytes(int32_t(w3));
}

// What the entities section holds for a chunk without creatures, drops or orbs: the three lists
// are present but empty, and the section itself is still written.
const Json kEmptyEntities = Json::Load(R"({"npcs": [], "drops": [], "exps": []})");

// The block, liquid and block-entity names of the tests, registered in the game's roots (the old-id
// table resolves through them), and a world folder for the files.
class ChunkFilesTest : public KvTest::FolderTest {
protected:
    ChunkFilesTest() : FolderTest("chunkfiles") {}

    // The order matters: the old-id table resolves its names through the root registries, so these
    // are filled first, and the chunk files are made last because they are given pointers to the
    // registries and to the table.
    void SetUp() override
    {
        FolderTest::SetUp();
        // The root registries are shared by the whole process. Names left over from another test
        // would take ids first and shift the ones registered below.
        ClearRootRegistries();
        // Ids follow the order of registration, so torch has the highest block id here. The
        // falling-block test sizes its table by that id, and a name added after torch would lie
        // outside that table.
        for (const char* b : {"stone", "dirt", "grass", "wood_wall", "ore", "torch"}) Blocks().Register(b);
        for (const char* l : {"water", "lava", "honey"}) Liquids().Register(l);
        for (const char* k : {"chest", "furnace"}) Kinds().Register(k);
        // Each pair is a name and its old number. Names that share a number are its variants in
        // the order listed: old block 2 is dirt as variant 0 and grass as variant 1, and it has no
        // variant 5. Old liquid 3 is water, 1 is lava, and 2 is left without a name on purpose of
        // the cases below.
        m_oldIds.LoadFromJson(Json::Load(R"({
            "blocks": [["stone", 1], ["dirt", 2], ["grass", 2], ["wood_wall", 7]],
            "liquids": [["lava", 1], ["water", 3]]})"),
                              "oldIDs.json");
        m_files.reset(new ChunkFiles(ChunkFiles::InFolder((m_dir / "chunks").string(), Registries())));
    }
    // Empties the shared registries again, so that the names of these tests do not reach a test
    // that runs later in the same process.
    void TearDown() override { ClearRootRegistries(); }

    static NameIdMapper& Blocks() { return RootRegistry(ModKind::BLOCK); }
    static NameIdMapper& Liquids() { return RootRegistry(ModKind::LIQUID); }
    static NameIdMapper& Kinds() { return RootRegistry(ModKind::BLOCK_ENTITY); }
    static uint32_t B(const char* name) { return static_cast<uint32_t>(Blocks().GetID(name)); }
    static uint32_t L(const char* name) { return static_cast<uint32_t>(Liquids().GetID(name)); }
    // Gives out pointers, not copies: the mappers are the shared roots and the old-id table is the
    // fixture's own. The blockData member is not set here; the falling-block and furniture tests
    // set it on the value they get back.
    ChunkFileRegistries Registries() const { return {&Blocks(), &Liquids(), &Kinds(), &m_oldIds}; }

    fs::path FilePath(int32_t cx, int32_t cy) const { return fs::path(m_files->ChunkPath(cx, cy).Str()); }
    // A chunk folder of its own with newer saved over older (its older copy), or newer alone.
    void SaveAfresh(ChunkBuffer* older, ChunkBuffer& newer)
    {
        // Folder and ChunkFiles are both made anew, so neither files on disk nor anything the
        // object remembers from the last case carries over. Saving older first and newer over it
        // is what leaves older as the copy kept beside the file; with a null older there is no
        // copy.
        fs::remove_all(m_dir / "chunks");
        m_files.reset(new ChunkFiles(ChunkFiles::InFolder((m_dir / "chunks").string(), Registries())));
        if (older) Logged([&] { m_files->Save(*older); });
        Logged([&] { m_files->Save(newer); });
    }

    // Saves the buffer and reads the file back into a fresh buffer.
    std::unique_ptr<ChunkBuffer> SaveAndRead(ChunkBuffer& buffer, ChunkFiles* reader = nullptr)
    {
        Logged([&] { m_files->Save(buffer); });
        // The fresh buffer takes the coordinates of the saved one, since a file is refused when it
        // names a chunk other than the one asked for. Without a reader of its own the call uses
        // m_files. A failed read is reported with its log, and the buffer is returned all the
        // same.
        auto back = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, buffer.cx, buffer.cy);
        bool read = false;
        const std::string log = Logged([&] { read = (reader ? reader : m_files.get())->Load(*back); });
        EXPECT_TRUE(read) << log;
        return back;
    }

    // Reads an inflated stream, returning the reason it was refused ("" when read).
    std::string ReadStream(const ByteStream& stream, ChunkBuffer& buffer)
    {
        // Goes straight to the stream reader, past the file, its size field and the inflating. The
        // result and the reason must agree, which is checked on every call: a read leaves the
        // reason empty and a refusal fills it.
        std::string problem;
        const bool ok = m_files->ReadChunkStream(stream.Data(), stream.Count(), buffer, problem);
        EXPECT_EQ(ok, problem.empty());
        return ok ? "" : problem;
    }

    // The sections of a stream as (tag, content) in their order.
    static std::vector<std::pair<int32_t, std::string>> SectionsOf(const ByteStream& s)
    {
        // Walks from byte 12, behind the head, and steps over 8 bytes of tag and length plus the
        // content. Lengths are taken as they stand, so this is for streams that WriteChunkStream
        // made and not for the damaged ones of the cases.
        std::vector<std::pair<int32_t, std::string>> out;
        for (size_t at = 12; at + 8 <= s.Count();) {
            int32_t tag, length;
            std::memcpy(&tag, s.Data() + at, 4);
            std::memcpy(&length, s.Data() + at + 4, 4);
            out.emplace_back(tag, std::string(reinterpret_cast<const char*>(s.Data() + at + 8), size_t(length)));
            at += 8 + size_t(length);
        }
        return out;
    }

    // Declared before m_files, so it is destroyed after it: the chunk files hold a pointer to this
    // table.
    OldIdTable m_oldIds;
    std::unique_ptr<ChunkFiles> m_files;
};

// ---- what a save writes -------------------------------------------------------------------------

TEST_F(ChunkFilesTest, AnEmptyChunkWritesEmptyPalettesNoBlockTagsAndThreeEmptyEntityLists)
{
    // The chunk lies at x -1, so the head and the file name are checked with a negative coordinate
    // too. Four sections are expected, cells, two palettes and entities; the block-tag section, 6,
    // is left out when no section of the chunk has a stored block entity.
    ChunkBuffer buffer(ChunkBuffer::SAVE, -1, 0);
    ByteStream stream;
    m_files->WriteChunkStream(buffer, stream);
    int32_t head[3];
    std::memcpy(head, stream.Data(), 12);
    EXPECT_EQ(head[0], 2);
    EXPECT_EQ(head[1], -1);
    EXPECT_EQ(head[2], 0);
    const auto sections = SectionsOf(stream);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].first, 3);
    EXPECT_EQ(sections[0].second, std::string(ChunkFiles::UNITS_BYTES, '\0'));
    EXPECT_EQ(sections[1], std::make_pair(8, Palette("[]")));
    EXPECT_EQ(sections[2], std::make_pair(9, Palette("[]")));
    EXPECT_EQ(sections[3], std::make_pair(7, FlatDoc(kEmptyEntities)));

    const auto back = SaveAndRead(buffer);
    EXPECT_TRUE(fs::exists(FilePath(-1, 0))) << "chunk (-1, 0) is the file -1.0.dat";
    EXPECT_EQ(FilePath(-1, 0).filename(), "-1.0.dat");
    // The stride samples the chunk instead of comparing over a million cells. With cells counted
    // column by column, 4099 is four columns of 1024 and three rows, so each of the 256 samples
    // lies in another column and row than the one before.
    for (int i = 0; i < UNITS_PER_CHUNK; i += 4099) ASSERT_EQ(Fields::Of(back->Units()[i]).Text(), Fields().Text());
}

TEST_F(ChunkFilesTest, SectionsComeInTheOrderUnitsNamesLiquidsBlockTagsEntities)
{
    // One block entity is enough to bring the block-tag section into the stream. It is listed with
    // the section its place falls in: with sections 32 cells wide, (40, 70) lies in section (1,
    // 2), number 1 * 32 + 2 = 34.
    ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
    BlockSaverEntity e;
    e.id = static_cast<int32_t>(Kinds().GetID("chest"));
    e.xInChunk = 40;
    e.yInChunk = 70;
    buffer.GetSection(SectionIndex(40, 70)).savedEntities.push_back(e);
    ByteStream stream;
    m_files->WriteChunkStream(buffer, stream);
    std::vector<int32_t> tags;
    for (const auto& s : SectionsOf(stream)) tags.push_back(s.first);
    EXPECT_EQ(tags, (std::vector<int32_t>{3, 8, 9, 6, 7}));
}

TEST_F(ChunkFilesTest, PaletteIndicesFollowTheOrderOfFirstUseAndWallsShareTheBlockPalette)
{
    // Cells are visited column by column, so stone at (0, 5) becomes index 1, the wall at (0, 9)
    // index 2 and dirt at (3, 0) index 3. The wall at (3, 1) finds stone already named and takes 1
    // again. Index 0 means nothing there and is not part of the written list.
    ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
    buffer.At(0, 5).WriteTileFront(B("stone"), 0);
    buffer.At(0, 9).WriteWall(B("wood_wall"));
    buffer.At(3, 0).WriteTileFront(B("dirt"), 0);
    buffer.At(3, 1).WriteWall(B("stone"));
    buffer.At(7, 7).SetLiquidBits(L("lava"), 40);
    buffer.At(8, 8).SetLiquidBits(L("water"), 3);
    ByteStream stream;
    m_files->WriteChunkStream(buffer, stream);
    const auto sections = SectionsOf(stream);
    EXPECT_EQ(sections[1].second, Palette(R"(["stone", "wood_wall", "dirt"])"));
    EXPECT_EQ(sections[2].second, Palette(R"(["lava", "water"])"));
    uint32_t w[4];
    // A record starts at its cell number times 16. Cell (3, 1) is number 3 * 1024 + 1 = 3073, so
    // its record starts at byte 49168 of the section.
    std::memcpy(w, sections[0].second.data() + size_t(CellIndex(3, 1)) * 16, 16);
    EXPECT_EQ(w[2] & 0xFFFFF, 1u) << "the wall of stone takes stone's index";
    std::memcpy(w, sections[0].second.data() + size_t(CellIndex(8, 8)) * 16, 16);
    // Liquids have a palette of their own, numbered apart from the blocks. Lava at (7, 7) comes
    // first and takes 1, so water at (8, 8) is 2.
    EXPECT_EQ(w[2] >> 25, 2u);
    EXPECT_EQ(m_files->BlockNames().Names()[0], "StuckHere");
}

// ---- reading gives back what was saved --------------------------------------------------------

TEST_F(ChunkFilesTest, EveryStoredFieldRoundTripsAndTheOthersComeBackClear)
{
    // Each case gives the cell to save and the cell expected back. A tag, slope, link or entity
    // mark is lost with a missing front, wall marks are lost with a missing wall, while the front
    // state, wires and liquid amount stay whatever else the cell holds.
    const uint32_t stone = B("stone"), dirt = B("dirt"), water = L("water"), honey = L("honey");
    struct Case {
        const char* name;
        Fields in, out;
    };
    Fields full;
    full.front = stone, full.tag = 0xDEADBEEF, full.frontSlope = full.subUnit = full.entityMark = true;
    full.frontState = 7, full.wall = dirt, full.wallSlope = full.placedWall = true;
    full.liquid = honey, full.amount = 63, full.wires = 15, full.wiresActive = 15;
    Fields fullBack = full;
    Fields fullNotStored = full;
    // These four are marks of the running game. They are set to show that the file leaves them
    // out, so the cell comes back equal to the one saved without them.
    fullNotStored.animation = 15, fullNotStored.walkMark = fullNotStored.queued = fullNotStored.trackSkip = true;
    Fields tagOnly;
    tagOnly.tag = 0x1234, tagOnly.subUnit = tagOnly.entityMark = tagOnly.frontSlope = true, tagOnly.frontState = 2;
    Fields tagOnlyBack;
    tagOnlyBack.frontState = 2;
    Fields wallMarks;
    wallMarks.wallSlope = wallMarks.placedWall = true;
    Fields dry;
    // Under noLiquid the liquid id is not stored, but its amount and the noLiquid mark are, so 12
    // comes back beside id 0.
    dry.noLiquid = true, dry.liquid = water, dry.amount = 12;
    Fields dryBack;
    dryBack.noLiquid = true, dryBack.amount = 12;
    Fields amountOnly;
    amountOnly.amount = 33;
    Fields wires;
    wires.wires = 5, wires.wiresActive = 4;
    Fields unknown;
    // None of the three ids is registered. Front and wall come back as nothing, and the tag goes
    // with the front it belonged to; the liquid amount does not hang on its id and stays.
    unknown.front = 4000, unknown.tag = 9, unknown.wall = 4001, unknown.liquid = 100, unknown.amount = 5;
    Fields unknownBack;
    unknownBack.amount = 5;
    const Case cases[] = {
        {"every stored field at its largest", full, fullBack},
        {"fields that are not stored", fullNotStored, fullBack},
        {"a tag, slope, link and mark without a front", tagOnly, tagOnlyBack},
        {"wall marks without a wall", wallMarks, Fields()},
        {"a liquid under noLiquid", dry, dryBack},
        {"an amount without a liquid", amountOnly, amountOnly},
        {"wires alone", wires, wires},
        {"ids no registry holds", unknown, unknownBack},
    };
    ChunkBuffer buffer(ChunkBuffer::SAVE, 2, -3);
    // The places are a hundred columns apart, so each case has a section to itself, from (1, 500)
    // for the first to (701, 549) for the eighth. A cell going wrong can then not be hidden by its
    // neighbours.
    for (size_t i = 0; i < std::size(cases); ++i) buffer.At(int(i) * 100 + 1, int(i) * 7 + 500) = cases[i].in.Make();
    // The last cell of the block, number 1048575, whose record fills the final 16 bytes. A range
    // that ends one cell early would show here.
    buffer.At(1023, 1023) = full.Make();
    const auto back = SaveAndRead(buffer);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Fields::Of(back->At(int(i) * 100 + 1, int(i) * 7 + 500)).Text(), cases[i].out.Text()) << cases[i].name;
    EXPECT_EQ(Fields::Of(back->At(1023, 1023)).Text(), fullBack.Text()) << "the last cell";
    EXPECT_EQ(Fields::Of(back->At(0, 0)).Text(), Fields().Text());
}

// Saves through a ChunkFiles that knows which blocks fall. Dirt falls, so its tag 1 comes back as
// 0, while stone with tag 7 keeps it: the tag is dropped by the kind of block, and the front
// itself is kept in both cases.
TEST_F(ChunkFilesTest, AFallingBlocksTrackingTagIsNeverWritten)
{
    // Dirt falls in this table; the server marks a tracked falling block with tag 1.
    BlockDataTable table;
    // The table is looked up by block id. Torch was registered last, so one entry more than its id
    // covers all the blocks of the fixture, including the entry for id 0.
    table.blocks.resize(B("torch") + 1);
    table.blocks[B("dirt")].gravity = true;
    ChunkFileRegistries registries = Registries();
    // A pointer to the local table, which is declared before files and therefore outlives it.
    registries.blockData = &table;
    ChunkFiles files = ChunkFiles::InFolder((m_dir / "chunks").string(), registries);
    ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
    struct Case {
        const char* name;
        uint32_t front;
        uint32_t tag;
        uint32_t back;
    };
    const Case cases[] = {
        {"tracked falling block", B("dirt"), 1, 0},
        {"a block that does not fall keeps its tag", B("stone"), 7, 7},
        {"an untracked falling block", B("dirt"), 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The front is set by its bits and the tag by hand, which puts the cell in the same state
        // as one whose falling block the server is tracking.
        Unit& u = buffer.At(10, int(i) + 20);
        u.SetFrontIDBits(cases[i].front);
        u.frontTag = cases[i].tag;
    }
    Logged([&] { files.Save(buffer); });
    ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
    ASSERT_TRUE(files.Load(back));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(back.At(10, int(i) + 20).FrontID(), cases[i].front) << cases[i].name;
        EXPECT_EQ(back.At(10, int(i) + 20).frontTag, cases[i].back) << cases[i].name;
    }
    // The running world keeps its mark: only the file goes without it.
    EXPECT_EQ(buffer.At(10, 20).frontTag, 1u);
}

// Stored block entities are saved in five places and a machine in a sixth, then compared section
// by section, with their data, against the buffer they came from. The creature, drop and orb
// records are compared as whole JSON values.
TEST_F(ChunkFilesTest, StoredBlockEntitiesAndEntityRecordsRoundTrip)
{
    ChunkBuffer buffer(ChunkBuffer::SAVE, 5, 1);
    const int chest = Kinds().GetID("chest"), furnace = Kinds().GetID("furnace");
    struct Placed {
        int id, x, y;
        const char* data;
    };
    const Placed placed[] = {{chest, 0, 0, R"({"items": [1, 2, 3]})"}, {furnace, 31, 31, "null"},
                             {chest, 1023, 1023, R"("text")"},         {0, 500, 40, R"({"a": {"b": [true]}})"},
                             {furnace, 3, 5, "[12.5]"}};
    // Id 0 stands for an entity of no registered kind and gets kind 0. The data cover an object,
    // null, a text, nested containers and a list with a fraction. (0, 0), (31, 31) and (3, 5) all
    // fall in section 0, which is why three are expected there in the order they were added.
    for (const Placed& p : placed) {
        BlockSaverEntity e;
        e.kind = p.id > 0 ? BlockNS::KIND_MOD : 0;
        e.id = p.id;
        e.chunkXi = 5;
        e.chunkYi = 1;
        e.xInChunk = static_cast<int16_t>(p.x);
        e.yInChunk = static_cast<int16_t>(p.y);
        e.tagData = Json::Load(p.data);
        buffer.GetSection(SectionIndex(p.x, p.y)).savedEntities.push_back(e);
    }
    // A machine is named by its kind and carries its own form.
    BlockSaverEntity machine;
    // A machine is told apart by kind alone, and its id is left unset. ToJson writes the name of
    // the kind, here Smelt, where the other entities have their registered name.
    machine.kind = BlockNS::KIND_SMELT;
    machine.chunkXi = 5;
    machine.chunkYi = 1;
    machine.xInChunk = 7;
    machine.yInChunk = 700;
    machine.tagData = Json::Load(R"({"cookTime": 3, "input": {"id": "dirt", "count": 4}})");
    buffer.GetSection(SectionIndex(7, 700)).savedEntities.push_back(machine);
    EXPECT_EQ(machine.ToJson(Kinds())["id"].ToString(), "Smelt");
    buffer.savedNpcs = {Json::Load(R"({"id": "slime", "x": 10.5, "health": 3})")};
    buffer.savedDrops = {Json::Load(R"({"x": 1, "y": 2, "itemStack": {"id": "dirt", "count": 4}})"),
                         Json::Load(R"({"x": 3})")};
    buffer.savedExperience = {Json::Load(R"({"centerX": 4, "amount": 7, "isMana": false})")};
    const auto back = SaveAndRead(buffer);
    // Goes through all the sections, not just the six places filled, so an entity turning up in a
    // section that had none fails as well.
    for (int s = 0; s < SECTION_COUNT; ++s)
        ASSERT_EQ(back->GetSection(s).savedEntities, buffer.GetSection(s).savedEntities) << "section " << s;
    EXPECT_EQ(back->GetSection(0).savedEntities.size(), 3u) << "in list order, three in section (0, 0)";
    EXPECT_EQ(back->savedNpcs, buffer.savedNpcs);
    EXPECT_EQ(back->savedDrops, buffer.savedDrops);
    EXPECT_EQ(back->savedExperience, buffer.savedExperience);
    EXPECT_EQ(m_files->ReadVersion(), ChunkFiles::WRITE_VERSION);
}

// The writer leaves out a record that a reader would refuse, since one refused record would
// otherwise cost more than itself. What is left out is counted in the log, and the good records
// around it are still written.
TEST_F(ChunkFilesTest, RecordsNoReaderWouldTakeAreNotWrittenSoTheFileStaysReadable)
{
    ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
    BlockSaverEntity good, elsewhere, outside;
    good.xInChunk = 33;
    good.yInChunk = 2;
    elsewhere.xInChunk = 100; // listed with section (1, 0)
    elsewhere.yInChunk = 2;
    outside.xInChunk = -1;
    // Containers nested as deeply as a reader takes them, and one level more.
    const auto nested = [](int levels) {
        // Builds the value from the inside out: nested(1) is one empty array, and each round of
        // the loop wraps the value so far in another array. The number of levels is therefore the
        // argument itself.
        Json v = Json::MakeArray();
        for (int i = 1; i < levels; ++i) {
            Json outer = Json::MakeArray();
            outer.Append(std::move(v));
            v = std::move(outer);
        }
        return v;
    };
    BlockSaverEntity deepest = good, tooDeep = good;
    // The record object around tagData is a level too. MaxDepth - 1 levels of data reach exactly
    // the depth a reader takes, and MaxDepth levels go one past it.
    deepest.tagData = nested(Json::MaxDepth - 1);
    tooDeep.tagData = nested(Json::MaxDepth);
    Json deepDrop = Json::MakeObject(), tooDeepDrop = Json::MakeObject();
    // A drop lies three containers deep before its own value starts: the entities object, the
    // drops list and the drop itself. So MaxDepth - 3 inside x just fits, and MaxDepth - 2 is one
    // level too many.
    deepDrop["x"] = nested(Json::MaxDepth - 3);
    tooDeepDrop["x"] = nested(Json::MaxDepth - 2);
    // Section (1, 0) gets two entities that belong there and fit, one placed in another section
    // and one nested too deeply. With the one at x -1 below, three are left out, the number the
    // log is asked for.
    buffer.GetSection(SectionIndex(33, 2)).savedEntities = {good, elsewhere, deepest, tooDeep};
    buffer.GetSection(0).savedEntities = {outside};
    // The plain number and the drop nested too deeply are the two records the log counts; the
    // other two drops come back in their order.
    buffer.savedDrops = {Json(3), Json::Load(R"({"x": 1})"), deepDrop, tooDeepDrop};
    const std::string log = Logged([&] { m_files->Save(buffer); });
    EXPECT_TRUE(Contains(log, "3 stored block entities outside their sections")) << log;
    EXPECT_TRUE(Contains(log, "2 entity records that are not JSON objects")) << log;
    ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
    bool read = false;
    Logged([&] { read = m_files->Load(back); });
    ASSERT_TRUE(read);
    // A reader gives a record the coordinates of the chunk it was read for, so the expected values
    // take chunk (0, 0) before they are compared.
    good.chunkXi = good.chunkYi = 0;
    deepest.chunkXi = deepest.chunkYi = 0;
    EXPECT_EQ(back.GetSection(SectionIndex(33, 2)).savedEntities, (std::vector<BlockSaverEntity>{good, deepest}));
    EXPECT_TRUE(back.GetSection(0).savedEntities.empty());
    EXPECT_EQ(back.savedDrops, (std::vector<Json>{Json::Load(R"({"x": 1})"), deepDrop}));
}

// Saves with the ids of the fixture and reads with mappers that number the same names differently.
// The cells must follow the names: ore and grass get their new ids, and what is no longer
// registered turns into nothing.
TEST_F(ChunkFilesTest, PalettesKeepCellsByNameWhateverIdsTheNextGameGives)
{
    ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
    Unit& a = buffer.At(10, 10);
    a.WriteTileFront(B("ore"), 77);
    a.WriteWall(B("grass"));
    buffer.At(11, 10).WriteTileFront(B("torch"), 5);
    buffer.At(12, 10).SetLiquidBits(L("honey"), 20);
    buffer.At(13, 10).SetLiquidBits(L("lava"), 9);
    Logged([&] { m_files->Save(buffer); });

    // The next game: other mods, other ids; "torch" and "lava" are gone.
    NameIdMapper blocks, liquids, kinds;
    // A fresh mapper counts from 1 in the order of registration, so grass is 2 and ore is 4 here,
    // and among the liquids honey is 1. Torch and lava are left out.
    for (const char* b : {"new_a", "grass", "new_b", "ore", "stone"}) blocks.Register(b);
    for (const char* l : {"honey", "water"}) liquids.Register(l);
    ChunkFiles next = ChunkFiles::InFolder((m_dir / "chunks").string(), {&blocks, &liquids, &kinds, &m_oldIds});
    ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
    bool read = false;
    Logged([&] { read = next.Load(back); });
    ASSERT_TRUE(read);
    EXPECT_EQ(back.At(10, 10).FrontID(), 4u);
    EXPECT_EQ(back.At(10, 10).frontTag, 77u);
    EXPECT_EQ(back.At(10, 10).WallID(), 2u);
    EXPECT_EQ(Fields::Of(back.At(11, 10)).Text(), Fields().Text()) << "a front no longer registered goes with its tag";
    EXPECT_EQ(back.At(12, 10).LiquidID(), 1u);
    EXPECT_EQ(back.At(12, 10).LiquidAmount(), 20u);
    EXPECT_EQ(back.At(13, 10).LiquidID(), 0u);
    EXPECT_EQ(back.At(13, 10).RawLiquidAmount(), 9u) << "the amount is kept as stored";
    // The table from palette index to the new ids. Index 0 is nothing, 1 is ore, now 4, 2 is
    // grass, now 2, and 3 is torch, which has no id any more and maps to 0. The indices follow the
    // cells: the front and wall at (10, 10), then the front at (11, 10).
    EXPECT_EQ(next.BlockNames().IdOfIndex(), (std::vector<uint32_t>{0, 4, 2, 0}));
}

// Builds streams as earlier saves laid them out and reads them with the present reader. A case has
// one function to fill the stream and one to check the cells, so a form can be added without
// touching the loop.
TEST_F(ChunkFilesTest, TheEarlierCellFormsRead)
{
    struct Case {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        std::function<void(const ChunkBuffer&)> check;
    };
    const uint32_t stone = B("stone"), dirt = B("dirt"), grass = B("grass"), wall = B("wood_wall");
    // Form 1: tag, u16 old front, u16 old wall, flags bytes 8-12.
    const auto form1 = [](uint32_t tag, uint16_t front, uint16_t wall, uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11,
                          uint8_t b12) {
        // Puts the 16 bytes together: four of tag, two each for the old front and wall numbers,
        // five of flags and three of zero. The two-byte numbers are copied as they lie in memory,
        // low byte first on a little-endian machine.
        std::string r = Int32Bytes(int32_t(tag));
        r.append(reinterpret_cast<const char*>(&front), 2);
        r.append(reinterpret_cast<const char*>(&wall), 2);
        r += std::string{char(b8), char(b9), char(b10), char(b11), char(b12), 0, 0, 0};
        return r;
    };
    const Case cases[] = {
        {"form 1: old numbers and variants, every flag",
         [&](StreamBuilder& b) {
             // The first cell sets all there is: old front 2 with variant 1, which is grass, old
             // wall 7, state 5 in the top bits of byte 9, old liquid 3 in byte 10, amount 40 in
             // byte 11 and the wires in byte 12. The other bits of bytes 8 and 11 carry the slope,
             // link and placement marks.
             b.Cells(1, {{CellIndex(1, 2), form1(0xABCD, 2, 7, 1 | 0x20 | 0x40 | 0x80, 0 | (5 << 5), 3 << 1, 40 | 0x40 | 0x80,
                                                 0x3A)},
                         {CellIndex(1, 3), form1(9, 2, 0, 0, 0, 1 | (3 << 1), 7, 0)},
                         {CellIndex(1, 4), form1(9, 2, 0, 5, 0, 2 << 1, 0, 0)},
                         {CellIndex(1, 5), form1(9, 99, 0, 0, 0, 0, 0, 0)}});
         },
         [&](const ChunkBuffer& c) {
             Fields f;
             // Traced from the bytes: variant 1 of old number 2 is grass, and old liquid 3 is
             // water. Byte 12, 0x3A, splits into the wires in its low half, 0xA, and the active
             // wires in its high half, 3.
             f.front = grass, f.tag = 0xABCD, f.frontSlope = f.subUnit = f.entityMark = true, f.frontState = 5;
             f.wall = wall, f.wallSlope = f.placedWall = true, f.liquid = L("water"), f.amount = 40;
             f.wires = 0xA, f.wiresActive = 3;
             EXPECT_EQ(Fields::Of(c.At(1, 2)).Text(), f.Text());
             Fields g;
             // Same old number with variant 0, hence dirt. The low bit of byte 10 is noLiquid, so
             // the old liquid 3 beside it is dropped and its amount of 7 is kept.
             g.front = dirt, g.tag = 9, g.noLiquid = true, g.amount = 7;
             EXPECT_EQ(Fields::Of(c.At(1, 3)).Text(), g.Text()) << "no liquid under noLiquid";
             EXPECT_EQ(c.At(1, 4).FrontID(), 0u) << "dirt has no variant 5";
             EXPECT_EQ(c.At(1, 4).frontTag, 0u);
             EXPECT_EQ(c.At(1, 4).RawLiquidID(), 0u) << "old liquid 2 has no id";
             EXPECT_EQ(c.At(1, 5).FrontID(), 0u) << "old number 99 is outside the table";
         }},
        {"form 2: the block palette, old liquid numbers",
         [&](StreamBuilder& b) {
             // Fronts and walls are already palette indices here, so front 2 is dirt and wall 1 is
             // stone. The liquid is still an old number: 3 at bit 25 reads as water and 1 in the
             // next cell as lava, with no liquid palette in the stream.
             b.Cells(2, {{CellIndex(4, 4), Record(3, 2 | (1u << 28) | (6u << 29), 1 | (1u << 22) | (3u << 25), 30)},
                         {CellIndex(4, 5), Record(0, 0, 1u << 25, 8)}})
                 .Section(8, Palette(R"(["stone", "dirt"])"));
         },
         [&](const ChunkBuffer& c) {
             Fields f;
             f.front = dirt, f.tag = 3, f.subUnit = true, f.frontState = 6, f.wall = stone, f.placedWall = true;
             f.liquid = L("water"), f.amount = 30;
             EXPECT_EQ(Fields::Of(c.At(4, 4)).Text(), f.Text());
             EXPECT_EQ(c.At(4, 5).LiquidID(), L("lava"));
         }},
        {"form 1 wins over a current section beside it",
         [&](StreamBuilder& b) {
             // The stream holds both a current and a first-form cell section, the current one
             // first. The cell set in the current section must read as nothing, and the one in the
             // first form must give stone, a name the palette beside it does not have.
             b.Cells(3, {{CellIndex(0, 0), Record(1, 1, 0, 0)}})
                 .Section(8, Palette(R"(["dirt"])"))
                 .Cells(1, {{CellIndex(0, 1), form1(0, 1, 0, 0, 0, 0, 0, 0)}});
         },
         [&](const ChunkBuffer& c) {
             EXPECT_EQ(c.At(0, 0).FrontID(), 0u);
             EXPECT_EQ(c.At(0, 1).FrontID(), stone);
         }},
        {"sections in any order, the first of a tag counts",
         [&](StreamBuilder& b) {
             // The palettes come before the cells that use them, so a reader has to gather the
             // sections before it turns indices into ids. Index 1 must be grass, from the first
             // section with tag 8, and not stone from the second; tag 42 is stepped over by its
             // length.
             b.Section(9, Palette(R"(["honey"])"))
                 .Section(8, Palette(R"(["grass"])"))
                 .Section(8, Palette(R"(["stone"])"))
                 .Section(42, "unknown tags are passed over")
                 .Cells(3, {{CellIndex(2, 2), Record(0, 1, 1, 0) }, {CellIndex(2, 3), Record(0, 0, 1u << 25, 1)}});
         },
         [&](const ChunkBuffer& c) {
             EXPECT_EQ(c.At(2, 2).FrontID(), grass);
             EXPECT_EQ(c.At(2, 2).WallID(), grass);
             EXPECT_EQ(c.At(2, 3).LiquidID(), L("honey"));
         }},
        {"an index past the palette reads as nothing",
         [&](StreamBuilder& b) {
             // The palette has one name, so front index 3 and wall index 2 point past it. Both
             // read as nothing, and the tag 5 goes with the front.
             b.Cells(3, {{CellIndex(6, 6), Record(5, 3, 2, 0)}}).Section(8, Palette(R"(["stone"])"));
         },
         [&](const ChunkBuffer& c) { EXPECT_EQ(Fields::Of(c.At(6, 6)).Text(), Fields().Text()); }},
    };
    for (const Case& c : cases) {
        StreamBuilder b;
        c.build(b);
        ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
        // Stops at a refused stream: a refusal leaves the buffer as it was, so the check after it
        // would say nothing about the cells.
        ASSERT_EQ(ReadStream(b.Stream(), buffer), "") << c.name;
        c.check(buffer);
    }
}

// In version 1 the entities section is JSON text in a stream string, not the binary document of
// version 2. The creatures in it are dropped, while drops and orbs are handed on in the shape they
// were stored.
TEST_F(ChunkFilesTest, AVersionOneFileGivesItsDropsAndOrbsButNotItsNpcs)
{
    StreamBuilder b(1);
    ByteStream text;
    text.WriteString(std::string(R"({"npcs": [{"id": "old"}], "drops": [{"x": 1, "item": {"id": 5}}], "exps": [{"amount": 2}]})"));
    b.Cells(3, {}).Section(7, TextOf(text));
    ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
    ASSERT_EQ(ReadStream(b.Stream(), buffer), "");
    EXPECT_EQ(m_files->ReadVersion(), 1);
    EXPECT_TRUE(buffer.savedNpcs.empty());
    ASSERT_EQ(buffer.savedDrops.size(), 1u);
    EXPECT_EQ(buffer.savedDrops[0]["item"]["id"].ToInt(), 5);
    ASSERT_EQ(buffer.savedExperience.size(), 1u);
}

// The group holds the unknown kind first and the chest second. The first stays in the list with id
// 0, so the chest keeps its place as the second entry.
TEST_F(ChunkFilesTest, ABlockEntityOfAKindNoLongerRegisteredKeepsItsSlotAsKindZero)
{
    Json kept = Json::Load(R"({"id": "chest", "chunkXi": 9, "chunkYi": 9, "xInChunk": 1, "yInChunk": 1, "tagData": 1})");
    // Named by a kind the fixture does not register. The record is sound otherwise, so it is
    // counted in the log and the stream is not refused.
    Json gone = Json::Load(R"({"id": "gone_mod:box", "chunkXi": 0, "chunkYi": 0, "xInChunk": 2, "yInChunk": 2})");
    StreamBuilder b(2, 3, 0);
    // A group starts with section x, section y and the number of records, then the records follow.
    // The chest says it belongs to chunk (9, 9), but the stream is that of chunk (3, 0), which the
    // read gives it.
    b.Cells(3, {}).Section(6, Int32Bytes(0) + Int32Bytes(0) + Int32Bytes(2) + FlatDoc(gone) + FlatDoc(kept));
    ChunkBuffer buffer(ChunkBuffer::LOAD, 3, 0);
    std::string problem;
    const std::string log = Logged([&] { problem = ReadStream(b.Stream(), buffer); });
    ASSERT_EQ(problem, "");
    EXPECT_TRUE(Contains(log, "1 stored block entities are of kinds no mod registers any more")) << log;
    const auto& list = buffer.GetSection(0).savedEntities;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 0);
    EXPECT_EQ(list[1].id, Kinds().GetID("chest"));
    EXPECT_EQ(list[1].chunkXi, 3) << "a record belongs to the file's chunk";
    EXPECT_EQ(list[1].TagData(), Json(1));
}

// ---- damaged files ------------------------------------------------------------------------------

// Every fault of a chunk stream is found before the buffer is touched.
TEST_F(ChunkFilesTest, EveryFaultOfAStreamRefusesItAndLeavesTheBufferAlone)
{
    // A sound record at cell (1, 1), which lies in section (0, 0). The cases change one thing
    // about it or store it under another section, so that the fault named is the one they made.
    const Json rec = Json::Load(R"({"id": "chest", "chunkXi": 0, "chunkYi": 0, "xInChunk": 1, "yInChunk": 1})");
    const auto group = [](int32_t sx, int32_t sy, int32_t n) { return Int32Bytes(sx) + Int32Bytes(sy) + Int32Bytes(n); };
    struct Case {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        const char* problem;
        int32_t version = 2;
    };
    const Case cases[] = {
        {"a section length below zero", [](StreamBuilder& b) { b.Cells(3, {}).Raw(Int32Bytes(8) + Int32Bytes(-1)); }, "length -1 runs past"},
        {"a section length past the end", [](StreamBuilder& b) { b.Cells(3, {}).Raw(Int32Bytes(8) + Int32Bytes(10) + "abc"); },
         "length 10 runs past"},
        {"a section header cut short", [](StreamBuilder& b) { b.Cells(3, {}).Raw("12345"); }, "header is cut short"},
        {"a short cell section", [](StreamBuilder& b) { b.Cells(3, {}, ChunkFiles::UNITS_BYTES - 16); }, "not 16 MiB"},
        {"a long cell section", [](StreamBuilder& b) { b.Cells(2, {}, ChunkFiles::UNITS_BYTES + 1); }, "not 16 MiB"},
        {"a short first-form section", [](StreamBuilder& b) { b.Cells(1, {}, 16); }, "not 16 MiB"},
        {"no cells at all", [](StreamBuilder& b) { b.Section(8, Palette("[]")); }, "holds no cells"},
        {"a newer version", [](StreamBuilder& b) { b.Cells(3, {}); }, "version 3 is newer", 3},
        {"block tags outside the chunk's sections",
         [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(32, 0, 1) + FlatDoc(rec)); }, "section (32,0)"},
        {"block tags of a negative section",
         [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(0, -1, 1) + FlatDoc(rec)); }, "section (0,-1)"},
        {"a block tag count past the bytes",
         [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(0, 0, 1000) + FlatDoc(rec)); }, "counts 1000 records"},
        {"a block tag count of zero", [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(0, 0, 0)); }, "counts 0 records"},
        {"a negative block tag count", [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(0, 0, -5)); }, "counts -5 records"},
        {"more records than a section's slots",
         [&](StreamBuilder& b) {
             // 1023 records fill the slots of section (0, 0). The second group names the same
             // section and is refused for its single record, so the limit has to be kept over all
             // groups of a section and not for one group alone.
             std::string g = group(0, 0, 1023);
             for (int i = 0; i < 1023; ++i) g += FlatDoc(rec);
             b.Cells(3, {}).Section(6, g + group(0, 0, 1) + FlatDoc(rec));
         },
         "counts 1 records"},
        {"a block tag group cut short", [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, Int32Bytes(0) + Int32Bytes(0)); }, "group is cut short"},
        {"a damaged block entity document",
         [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(0, 0, 1) + std::string("\x05\x01\x02", 3)); },
         "block entity record is damaged"},
        {"a block entity that is not an object",
         [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(0, 0, 1) + FlatDoc(Json(5))); }, "not an object"},
        {"a block entity outside the chunk",
         [&](StreamBuilder& b) {
             Json r = rec;
             // One past the last cell of a chunk, 1023, so this is the smallest x that has to be
             // refused.
             r["xInChunk"] = Json(1024);
             b.Cells(3, {}).Section(6, group(0, 0, 1) + FlatDoc(r));
         },
         "outside its chunk"},
        {"a block entity in another section",
         [&](StreamBuilder& b) { b.Cells(3, {}).Section(6, group(1, 0, 1) + FlatDoc(rec)); }, "outside the section it is stored"},
        {"a block entity place that is not a number",
         [&](StreamBuilder& b) {
             Json r = rec;
             r["chunkXi"] = Json("x");
             b.Cells(3, {}).Section(6, group(0, 0, 1) + FlatDoc(r));
         },
         "chunk is not a whole number"},
        {"entities that are not a document",
         [](StreamBuilder& b) { b.Cells(3, {}).Section(7, std::string("\x7F", 1)); }, "the entities are damaged"},
        {"entities that are not an object", [](StreamBuilder& b) { b.Cells(3, {}).Section(7, FlatDoc(Json::MakeArray())); },
         "more or other than one object"},
        {"bytes past the entities",
         [](StreamBuilder& b) { b.Cells(3, {}).Section(7, FlatDoc(kEmptyEntities) + "x"); }, "more or other than one object"},
        {"npcs that are not a list",
         [](StreamBuilder& b) { b.Cells(3, {}).Section(7, FlatDoc(Json::Load(R"({"npcs": 3})"))); }, "\"npcs\" is not an array"},
        {"a drop that is not a record",
         [](StreamBuilder& b) { b.Cells(3, {}).Section(7, FlatDoc(Json::Load(R"({"drops": [1]})"))); },
         "element of the entities' \"drops\""},
        {"old entities that are not JSON",
         [](StreamBuilder& b) {
             // Runs with version 1, where the entities are text. The stream string itself is
             // whole; just the JSON inside it is broken.
             ByteStream t;
             t.WriteString(std::string("{broken"));
             b.Cells(3, {}).Section(7, TextOf(t));
         },
         "the entities are not JSON", 1},
        {"a palette that is not a list", [](StreamBuilder& b) { b.Cells(3, {}).Section(8, Palette(R"({"a": 1})")); },
         "not a JSON array"},
        {"a palette of broken JSON", [](StreamBuilder& b) { b.Cells(3, {}).Section(8, Palette("[\"stone\"")); }, "not a JSON array"},
        {"a palette naming a number", [](StreamBuilder& b) { b.Cells(3, {}).Section(9, Palette("[\"water\", 3]")); },
         "something other than a name"},
        {"a palette string cut short", [](StreamBuilder& b) { b.Cells(3, {}).Section(8, std::string("\x10[]", 3)); },
         "palette is cut short"},
        {"bytes past a palette", [](StreamBuilder& b) { b.Cells(3, {}).Section(8, Palette("[]") + "z"); }, "bytes past its names"},
        {"more liquid names than cells tell apart",
         [](StreamBuilder& b) {
             // The liquid index sits in the top seven bits of its word, from bit 25 to 31, and 0
             // means no liquid. That leaves 1 to 127, so a list of 128 names is one more than the
             // cells can tell apart.
             std::string names = "[";
             for (int i = 0; i < 128; ++i) names += std::string(i ? ", " : "") + "\"l" + std::to_string(i) + "\"";
             b.Cells(3, {}).Section(9, Palette(names + "]"));
         },
         "holds 128 names"},
    };
    for (const Case& c : cases) {
        StreamBuilder b(c.version);
        c.build(b);
        ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
        // Two marks that a read would overwrite, one in the cells and one in the entity lists.
        // Both must still be there after the refusal, which shows that the stream is checked to
        // its end before anything goes into the buffer.
        buffer.At(9, 9).frontTag = 0x600D;
        buffer.savedDrops = {Json(1)};
        const std::string problem = ReadStream(b.Stream(), buffer);
        EXPECT_TRUE(Contains(problem, c.problem)) << c.name << ": " << problem;
        EXPECT_EQ(buffer.At(9, 9).frontTag, 0x600Du) << c.name;
        EXPECT_EQ(buffer.savedDrops.size(), 1u) << c.name;
    }
    ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 0);
    EXPECT_TRUE(Contains(ReadStream(ByteStream(), buffer), "shorter than its header"));
}

// Follows a damaged file through its whole course: the read fails and says why, a copy is put
// aside, the players are told once, a second read adds no second copy, and the next save replaces
// the file without keeping the damaged one as the older copy.
TEST_F(ChunkFilesTest, ADamagedFileIsCopiedAsideLoggedAndReplacedByTheNextSave)
{
    StreamBuilder valid;
    valid.Cells(3, {});
    // 33 MiB of zeros: a payload that inflates past the limit.
    ByteStream huge;
    // 33 MiB of one repeated byte pack into a small file, so the size field and the file length
    // are in order and just the inflated length breaks the limit of 32 MiB.
    huge.Resize(33u << 20);
    ByteStream hugePacked;
    Kelvane::Compressor::Compress(huge, hugePacked);
    struct Case {
        const char* name;
        std::string file;
        const char* problem;
    };
    // A sound file of chunk (0, 0). Several cases damage it in one place, and the last one uses it
    // whole, saved under another chunk's name.
    const std::string good = valid.File();
    const Case cases[] = {
        {"a file shorter than its size", "ab", "shorter than its size field"},
        {"a negative payload size", Int32Bytes(-4) + "abcd", "payload size -4"},
        {"a payload size past the file", Int32Bytes(static_cast<int32_t>(good.size())) + good.substr(4), "payload size"},
        {"a payload cut short", good.substr(0, good.size() / 2), "payload size"},
        {"a payload that is not zlib", Int32Bytes(8) + "notzlib!", "does not inflate"},
        {"a payload whose check fails", good.substr(0, good.size() - 1) + char(good.back() ^ 1), "does not inflate"},
        {"a payload past 32 MiB", Int32Bytes(static_cast<int32_t>(hugePacked.Count())) + TextOf(hugePacked), "past 32 MiB"},
        {"an empty file", "", "shorter than its size field"},
        // Read as chunk (8, 0), which its stream names.
        {"a damaged stream inside", [] {
             // Keep this case in ninth place, counting from one: the loop reads it as chunk (8,
             // 0), and the stream has to name that chunk so that the size of its cell section is
             // the one thing wrong. A case put in before it moves the number.
             StreamBuilder b(2, 8, 0);
             b.Cells(3, {}, 16);
             return b.File();
         }(), "not 16 MiB"},
        {"a whole file of another chunk", good, "the file holds chunk (0, 0)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a chunk of its own, so the damaged copies and the repairs told of one
        // case do not mix with those of the next.
        const int32_t cx = n++;
        KvTest::WriteAll(FilePath(cx, 0), c.file);
        ASSERT_TRUE(m_files->HasFile(cx, 0));
        ChunkBuffer buffer(ChunkBuffer::LOAD, cx, 0);
        // Starts as true, so the expectation below can be met just by the read itself returning
        // false.
        bool read = true;
        const std::string log = Logged([&] { read = m_files->Load(buffer); });
        EXPECT_FALSE(read) << c.name;
        EXPECT_TRUE(Contains(log, "Chunk(" + std::to_string(cx) + ",0) is damaged in")) << c.name << ": " << log;
        EXPECT_TRUE(Contains(log, c.problem)) << c.name << ": " << log;
        // Copied aside; the file itself stays until a save replaces it, so that a kill before then
        // finds it again.
        const fs::path aside = FilePath(cx, 0).string() + ".damaged";
        EXPECT_EQ(ReadAll(aside), c.file) << c.name << ": kept as it was";
        EXPECT_EQ(ReadAll(FilePath(cx, 0)), c.file) << c.name;
        // The players are told once: one line for the chunk, then none.
        const std::vector<std::string> told = m_files->TakeRepairs();
        ASSERT_EQ(told.size(), 1u) << c.name;
        EXPECT_TRUE(Contains(told[0], "Chunk (" + std::to_string(cx) + ", 0) was damaged")) << told[0];
        EXPECT_TRUE(m_files->TakeRepairs().empty()) << c.name;
        // Read again (as after a kill): the same damage makes no second copy.
        Logged([&] { EXPECT_FALSE(m_files->Load(buffer)) << c.name; });
        EXPECT_FALSE(fs::exists(aside.string() + ".1")) << c.name;
        // The second read may tell of the chunk again. The list is emptied here so that its lines
        // do not count for the next case.
        m_files->TakeRepairs();

        // The chunk generated afresh replaces the damaged file, which never becomes the last-good
        // copy; the damaged copy stays as it was.
        buffer.At(0, 0).WriteTileFront(B("stone"), 0);
        // The damaged file must not be kept as the copy for later repairs, so no backup may exist
        // after this save, although a save otherwise keeps the file it replaces.
        Logged([&] { m_files->Save(buffer); });
        EXPECT_EQ(ReadAll(aside), c.file) << c.name;
        EXPECT_FALSE(fs::exists(m_files->BackupPath(cx, 0).Str())) << c.name;
        ChunkBuffer back(ChunkBuffer::LOAD, cx, 0);
        Logged([&] { EXPECT_TRUE(m_files->Load(back)) << c.name; });
        EXPECT_EQ(back.At(0, 0).FrontID(), B("stone"));
    }

    // A second damaged file of the same chunk takes the next name.
    KvTest::WriteAll(FilePath(0, 0), "xx");
    ChunkBuffer again(ChunkBuffer::LOAD, 0, 0);
    Logged([&] { EXPECT_FALSE(m_files->Load(again)); });
    // The first damaged copy, from the first case of the list, stays under its name, and the new
    // one takes the next free number.
    EXPECT_EQ(ReadAll(FilePath(0, 0).string() + ".damaged.1"), "xx");
    EXPECT_EQ(ReadAll(FilePath(0, 0).string() + ".damaged"), cases[0].file);
}

// When the damaged file cannot be put aside, it is the last trace of what the chunk held. The save
// of this chunk is then refused and the file left as it is, rather than being lost under the
// generated chunk.
TEST_F(ChunkFilesTest, AFileThatCannotBeCopiedAsideIsNotWrittenOverWhileTheServerRuns)
{
    const fs::path file = FilePath(1, 1);
    KvTest::WriteAll(file, "damaged");
    // Takes up every name a copy could get. The first copy has no number, so the names run from
    // .damaged over .damaged.1 to .damaged.999, which is what the check further down looks at.
    for (int i = 0; i < MAX_DAMAGED_COPIES; ++i)
        KvTest::WriteAll(file.string() + ".damaged" + (i ? "." + std::to_string(i) : std::string()), "older");
    ChunkBuffer buffer(ChunkBuffer::LOAD, 1, 1);
    std::string log = Logged([&] { EXPECT_FALSE(m_files->Load(buffer)); });
    EXPECT_TRUE(Contains(log, "damaged copies are kept already")) << log;
    EXPECT_EQ(ReadAll(file), "damaged");
    EXPECT_EQ(ReadAll(file.string() + ".damaged.999"), "older");
    // The chunk as the game would have it after the failed read, generated and changed. The log
    // must say that it is not saved.
    buffer.At(0, 0).WriteTileFront(B("stone"), 0);
    log = Logged([&] { m_files->Save(buffer); });
    EXPECT_TRUE(Contains(log, "Chunk(1,1) is not saved")) << log;
    EXPECT_EQ(ReadAll(file), "damaged");
}

// A missing file is the normal state of a chunk not yet visited: the read returns false, but
// nothing is put aside and nobody is told.
TEST_F(ChunkFilesTest, AMissingFileReadsAsNoFileAndLeavesNothingBehind)
{
    ChunkBuffer buffer(ChunkBuffer::LOAD, 4, 2);
    // Marks the buffer to see what the read does with it. Unlike a stream refused by
    // ReadChunkStream, a missing file leaves the buffer emptied, ready for the generator.
    buffer.At(3, 3).frontTag = 1;
    EXPECT_FALSE(m_files->HasFile(4, 2));
    Logged([&] { EXPECT_FALSE(m_files->Load(buffer)); });
    EXPECT_EQ(buffer.At(3, 3).frontTag, 0u) << "the chunk to be generated starts empty";
    EXPECT_FALSE(fs::exists(FilePath(4, 2).string() + ".damaged"));
    EXPECT_TRUE(m_files->TakeRepairs().empty()) << "a chunk never saved is no repair";
}

// Forty chunks are damaged, one after the other. The exact number of lines is left open; what
// counts is that there are fewer than forty, that they start with the first chunk read, and that
// taking them empties the list.
TEST_F(ChunkFilesTest, ManyDamagedChunksTellOfABoundedFewAtATime)
{
    for (int32_t cx = 0; cx < 40; ++cx) {
        KvTest::WriteAll(FilePath(cx, 1), "xx");
        ChunkBuffer buffer(ChunkBuffer::LOAD, cx, 1);
        Logged([&] { EXPECT_FALSE(m_files->Load(buffer)); });
    }
    const std::vector<std::string> told = m_files->TakeRepairs();
    EXPECT_GE(told.size(), 1u);
    EXPECT_LT(told.size(), 40u);
    EXPECT_TRUE(Contains(told[0], "Chunk (0, 1)")) << told[0];
    EXPECT_TRUE(m_files->TakeRepairs().empty());
}

// Row 2 is the last one that is saved; rows from 3 down are made by the generator. The test looks
// at both directions, saving such rows and reading a file that lies under such a name.
TEST_F(ChunkFilesTest, RowsThreeAndDeeperAreNeverWrittenNorRead)
{
    for (int32_t cy : {3, 4, 1000}) {
        ChunkBuffer buffer(ChunkBuffer::SAVE, 0, cy);
        buffer.At(1, 1).WriteTileFront(B("stone"), 0);
        Logged([&] { m_files->Save(buffer); });
        EXPECT_FALSE(fs::exists(FilePath(0, cy))) << cy;
    }
    // Even a file that is there: the row is generated.
    StreamBuilder b;
    // The file is sound, so that it is the row and not damage that keeps it from being read.
    // HasFile already answers no for it.
    b.Cells(3, {});
    KvTest::WriteAll(FilePath(0, 3), b.File());
    EXPECT_FALSE(m_files->HasFile(0, 3));
    ChunkBuffer buffer(ChunkBuffer::LOAD, 0, 3);
    EXPECT_FALSE(m_files->Load(buffer));
    ChunkBuffer row2(ChunkBuffer::SAVE, 0, 2);
    Logged([&] { m_files->Save(row2); });
    EXPECT_TRUE(m_files->HasFile(0, 2));
}

TEST_F(ChunkFilesTest, TheChunkLogSwitchShowsTheZipLines)
{
    for (bool on : {false, true}) {
        // The same ChunkFiles goes through both settings. With the switch off neither the line of
        // the save nor that of the read may appear; with it on, both must.
        m_files->SetChunkLog(on);
        ChunkBuffer buffer(ChunkBuffer::SAVE, 0, 0);
        const std::string log = Logged([&] {
            m_files->Save(buffer);
            ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
            m_files->Load(back);
        });
        EXPECT_EQ(Contains(log, "Zip successfully. "), on) << log;
        EXPECT_EQ(Contains(log, "Unzip successfully."), on) << log;
    }
}

// ---- captures -------------------------------------------------------------------------------------

TEST(ChunkCapture, EachCellIsDrawnInItsColour)
{
    // The block colours are looked up by block id. Entry 2 is black on purpose: a front or wall
    // without a colour of its own is drawn blue, as is an id past the list, such as 77.
    CaptureColours colours;
    colours.blocks = {{0, 0, 0}, {200, 100, 50}, {0, 0, 0}, {9, 201, 255}};
    colours.waterId = 1;
    colours.lavaId = 2;
    ChunkBuffer chunk(ChunkBuffer::LOAD, 0, 0);
    struct Case {
        const char* name;
        int x, y;
        std::function<void(Unit&)> set;
        std::array<uint8_t, 3> rgb;
    };
    const Case cases[] = {
        {"a front", 1, 1, [](Unit& u) { u.WriteTileFront(1, 0); }, {200, 100, 50}},
        {"a black front is blue", 2, 1, [](Unit& u) { u.WriteTileFront(2, 0); }, {0, 0, 255}},
        {"a front past the colours is blue", 3, 1, [](Unit& u) { u.WriteTileFront(77, 0); }, {0, 0, 255}},
        {"a front over a liquid and a wall", 4, 1,
         [](Unit& u) {
             // The cell holds a front, a liquid and a wall at once, and just the front may show.
             // The order for the drawing is front, then liquid, then wall, then the background.
             u.WriteWall(3);
             u.SetLiquidBits(2, 10);
             u.SetFrontIDBits(1);
         },
         {200, 100, 50}},
        {"water", 5, 1, [](Unit& u) { u.SetLiquidBits(1, 5); }, {0, 0, 255}},
        {"lava", 6, 1, [](Unit& u) { u.SetLiquidBits(2, 5); }, {180, 160, 20}},
        {"another liquid", 7, 1, [](Unit& u) { u.SetLiquidBits(9, 5); }, {0, 0, 255}},
        {"a liquid under noLiquid shows the wall", 8, 1,
         [](Unit& u) {
             // Lava is in the cell but switched off by noLiquid, so the wall behind it is drawn.
             // Wall 1 shows at half of (200, 100, 50), which is (100, 50, 25). In the case after
             // it the halves are rounded down: 9, 201 and 255 give 4, 100 and 127.
             u.SetLiquidBits(2, 5);
             u.SetFlag2(Unit::NO_LIQUID, true);
             u.WriteWall(1);
         },
         {100, 50, 25}},
        {"a wall at half its colour", 9, 1, [](Unit& u) { u.WriteWall(3); }, {4, 100, 127}},
        {"a black wall is blue", 10, 1, [](Unit& u) { u.WriteWall(2); }, {0, 0, 255}},
        {"the sky down to row 420", 11, 420, [](Unit&) {}, {191, 206, 240}},
        {"black below row 420", 11, 421, [](Unit&) {}, {0, 0, 0}},
    };
    // All the cases are set in one chunk at different cells and drawn by a single call, so the
    // cells must also not colour one another.
    for (const Case& c : cases) c.set(chunk.At(c.x, c.y));
    const Kelvane::ImageInfo image = RenderChunkCapture(chunk, colours);
    ASSERT_EQ(image.width, 1024u);
    ASSERT_EQ(image.height, 1024u);
    ASSERT_EQ(image.channelCount, 4u);
    const auto pixel = [&image](int x, int y) {
        // The picture is stored row by row with four bytes to a pixel, whereas the cells of a
        // chunk run column by column. Pixel (x, y) therefore starts at (y * 1024 + x) * 4.
        const auto* p = reinterpret_cast<const uint8_t*>(image.data.Data()) + (size_t(y) * 1024 + size_t(x)) * 4;
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    for (const Case& c : cases) {
        const auto p = pixel(c.x, c.y);
        EXPECT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), c.rgb) << c.name;
        EXPECT_EQ(p[3], 255) << c.name;
    }
    EXPECT_EQ(pixel(0, 0), (std::array<uint8_t, 4>{191, 206, 240, 255}));
    EXPECT_EQ(pixel(1023, 1023), (std::array<uint8_t, 4>{0, 0, 0, 255}));

    // Row 1 starts at world row 1024, below the last sky row, 420, so an empty chunk there is
    // black throughout. The limit is counted in the world and not within the chunk.
    ChunkBuffer deep(ChunkBuffer::LOAD, 0, 1);
    const Kelvane::ImageInfo dark = RenderChunkCapture(deep, colours);
    const auto* d = reinterpret_cast<const uint8_t*>(dark.data.Data());
    bool black = true;
    for (size_t i = 0; i < 1024 * 1024 && black; ++i) black = d[i * 4] == 0 && d[i * 4 + 1] == 0 && d[i * 4 + 2] == 0;
    EXPECT_TRUE(black) << "an empty chunk of row 1 lies below the sky";
    ChunkBuffer high(ChunkBuffer::LOAD, 5, -1);
    const Kelvane::ImageInfo sky = RenderChunkCapture(high, colours);
    // Looks at the last pixel, the lowest row of chunk row -1. It is still above row 0, so it has
    // the red of the sky, 191.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(sky.data.Data())[(1023 * 1024 + 1023) * 4], 191) << "row -1 is all sky";
}

// Writes the picture to disk and reads it back, which covers the folder, the name built from the
// chunk's coordinates and the order of the pixels in the file.
TEST(ChunkCapture, TheFileLandsInTheWorldsCaptureFolderAndReadsBackAsDrawn)
{
    CaptureColours colours;
    colours.blocks = {{0, 0, 0}, {10, 20, 30}};
    ChunkBuffer chunk(ChunkBuffer::LOAD, -2, 0);
    chunk.At(100, 3).WriteTileFront(1, 0);
    const IString path = ChunkCapturePath("Captured", -2, 0);
    EXPECT_TRUE(Contains(path.Str(), "/captures/Captured/chunk_-2_0.png")) << path.Str();
    Logged([&] { ASSERT_TRUE(CaptureChunk("Captured", chunk, colours)); });
    const Kelvane::ImageInfo back = Kelvane::Image::LoadPNGFromFile(path, false);
    ASSERT_EQ(back.width, 1024u);
    const auto* p = reinterpret_cast<const uint8_t*>(back.data.Data());
    // The third byte, blue, of pixel (100, 3), where the front with colour (10, 20, 30) stands.
    // Swapping x and y or the colour order would miss it. The next line looks at row 900, below
    // the sky, where an empty cell is black.
    EXPECT_EQ(p[(3 * 1024 + 100) * 4 + 2], 30);
    EXPECT_EQ(p[(900 * 1024 + 100) * 4], 0);

    // The world name becomes a folder, so a name with a path in it is turned down before a picture
    // is written.
    std::string log = Logged([&] { EXPECT_FALSE(CaptureChunk("../outside", chunk, colours)); });
    EXPECT_TRUE(Contains(log, "is not a world name")) << log;
}

} // namespace

// ---- save units ----------------------------------------------------------------------------------

namespace {

// Names of the hidden files (staged files, temporaries, the journal) anywhere below the folder.
std::vector<std::string> HiddenFiles(const fs::path& folder)
{
    // A hidden file is one whose own name begins with a dot, at any depth. The order of a
    // directory walk is not fixed, so the result is fit for comparing with an empty list but not
    // with several names.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') names.push_back(fs::relative(e.path(), folder).string());
    return names;
}

} // namespace

// A unit saves several chunks and other files of the world together. After it commits, the files
// are readable under their own names, and neither a staged file nor the journal is left in the
// folder.
TEST_F(ChunkFilesTest, AUnitWritesEveryChunkAndFileAndLeavesNoStagedFileNorJournal)
{
    SaveUnit unit;
    unit.worldFolder = m_dir.string();
    for (int cx : {0, 1}) {
        auto b = std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, cx, 0);
        b->At(4, 4).WriteTileFront(B("dirt"), 0);
        b->At(4, 4).frontTag = 70 + cx;
        // The second member is false for one chunk and true for the other, so both ways of handing
        // over a chunk must end in a readable file.
        unit.chunks.push_back(SaveUnitChunk{std::move(b), cx == 1});
    }
    // A chunk of the first row that is not saved. It may be part of a unit without stopping it,
    // but no file is made for it.
    unit.chunks.push_back(SaveUnitChunk{std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, 2, FIRST_UNSAVED_CHUNK_ROW), false});
    SaveUnitFile ava{"players", "Ava.dat", ByteStream()};
    ava.bytes.AddBatch("ava's items", 11);
    unit.files.push_back(ava);
    // A single save first keeps the saved cells' buffer; the unit releases it.
    ChunkBuffer single(ChunkBuffer::SAVE, 5, 0);
    // Makes the object hold on to a cells' buffer first. Without it the check after the unit could
    // pass simply because there had never been one to release.
    Logged([&] { m_files->Save(single); });
    EXPECT_TRUE(m_files->HoldsSavedCells());
    bool committed = false;
    Logged([&] { committed = m_files->WriteUnit(unit); });
    ASSERT_TRUE(committed);
    EXPECT_FALSE(m_files->HoldsSavedCells()) << "a written unit leaves no cells' buffer behind";
    for (int cx : {0, 1}) {
        ChunkBuffer back(ChunkBuffer::LOAD, cx, 0);
        Logged([&] { ASSERT_TRUE(m_files->Load(back)); });
        EXPECT_EQ(back.At(4, 4).FrontID(), B("dirt"));
        EXPECT_EQ(back.At(4, 4).frontTag, uint32_t(70 + cx));
    }
    EXPECT_FALSE(fs::exists(FilePath(2, FIRST_UNSAVED_CHUNK_ROW))) << "deep rows are never written";
    EXPECT_EQ(ReadAll(m_dir / "players" / "Ava.dat"), "ava's items");
    EXPECT_EQ(HiddenFiles(m_dir), std::vector<std::string>{});
}

// One file that cannot be staged keeps the whole unit from committing: every file stays as it was
// and no staged file is left.
TEST_F(ChunkFilesTest, AUnitWithAFileThatCannotBeWrittenCommitsNothing)
{
    // The old content is plain text and no chunk file, because the test just needs bytes it can
    // recognise as untouched.
    Write("chunks/0.0.dat", "old chunk");
    // A file has the name the folder would need, so Ava.dat cannot be staged there. The chunk in
    // the same unit could be written, and still it must not replace its old file, nor leave its
    // staged one behind.
    Write("players", "a file where the players folder should be");
    SaveUnit unit;
    unit.worldFolder = m_dir.string();
    unit.chunks.push_back(SaveUnitChunk{std::make_unique<ChunkBuffer>(ChunkBuffer::SAVE, 0, 0), false});
    unit.files.push_back(SaveUnitFile{"players", "Ava.dat", ByteStream()});
    bool committed = true;
    const std::string log = Logged([&] { committed = m_files->WriteUnit(unit); });
    EXPECT_FALSE(committed);
    EXPECT_NE(log.find("Cannot save file path"), std::string::npos) << log;
    EXPECT_FALSE(m_files->HoldsSavedCells()) << "a failed unit leaves no cells' buffer behind either";
    EXPECT_EQ(ReadAll(FilePath(0, 0)), "old chunk");
    EXPECT_EQ(HiddenFiles(m_dir), std::vector<std::string>{});
}

// What a kill leaves, and what the next start makes of it: a committed journal is finished (its
// staged files put in place, those already renamed simply gone), anything else is thrown away and
// the files keep their last complete save. A journal never renames outside its world.
TEST_F(ChunkFilesTest, RecoveryFinishesACommittedUnitAndThrowsAwayAnythingElse)
{
    // A journal counts as committed when it starts with this exact line, lists one path on each
    // line and ends with the word end and the number of paths. The cases break one of these rules
    // at a time.
    const std::string header = "Grovanthel save unit 1\n";
    struct Case {
        const char* name;
        std::string journal; // "" for none
        bool finished;
    };
    const Case cases[] = {
        {"committed", header + "chunks/0.0.dat\nplayers/Ava.dat\nplayers/Bea.dat\nend 3\n", true},
        {"no journal: the kill came before the commit", "", false},
        {"a count that does not match", header + "chunks/0.0.dat\nplayers/Ava.dat\nend 3\n", false},
        {"no end line", header + "chunks/0.0.dat\nplayers/Ava.dat\n", false},
        {"another header", "save unit\nchunks/0.0.dat\nend 1\n", false},
        {"lines after the end", header + "chunks/0.0.dat\nend 1\nplayers/Ava.dat\n", false},
        {"a path leaving the world", header + "chunks/0.0.dat\n../outside.dat\nend 2\n", false},
        {"a path two folders deep", header + "chunks/0.0.dat\nplayers/x/Ava.dat\nend 2\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state, as a kill would leave it: old files, staged ones
        // beside them and perhaps a journal. The staged name is the file's own with a dot in front
        // and .unit behind.
        fs::remove_all(m_dir);
        Write("chunks/0.0.dat", "old chunk");
        Write("players/Ava.dat", "old ava");
        Write("players/Bea.dat", "new bea"); // renamed into place before the kill
        Write("chunks/.0.0.dat.unit", "new chunk");
        Write("players/.Ava.dat.unit", "new ava");
        // A staged file that no journal lists. It is thrown away in the committed case as well,
        // where the listed ones are put in place.
        Write("players/.Cid.dat.unit", "a staged file cut short");
        Write(std::string(".") + SaveJournal::JOURNAL_NAME + ".tmp.3", "a journal cut short");
        // The staged file that the path ../outside.dat would lead to. If the journal were followed
        // out of the world, outside.dat would appear in the parent folder, which is what the check
        // below looks for.
        Write("../.outside.dat.unit", "outside");
        if (!c.journal.empty()) Write(SaveJournal::JOURNAL_NAME, c.journal);
        bool finished = false;
        Logged([&] { finished = SaveJournal::Recover(m_dir.string()); });
        EXPECT_EQ(finished, c.finished);
        // A journal that breaks a rule is dropped as a whole. The chunk keeps its old content even
        // where its own line was in order and a later line was the bad one.
        EXPECT_EQ(ReadAll(m_dir / "chunks/0.0.dat"), c.finished ? "new chunk" : "old chunk");
        EXPECT_EQ(ReadAll(m_dir / "players/Ava.dat"), c.finished ? "new ava" : "old ava");
        EXPECT_EQ(ReadAll(m_dir / "players/Bea.dat"), "new bea");
        EXPECT_EQ(HiddenFiles(m_dir), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(m_dir.parent_path() / "outside.dat"));
        // Lies beside the world folder, so removing that folder for the next case does not take it
        // along.
        fs::remove(m_dir.parent_path() / ".outside.dat.unit");
    }
}

// ---- damage costs the part it hits -------------------------------------------------------------

namespace {

// Fills every cell with ore: what a made-again section holds.
class OreGenerator : public ChunkGenerator {
public:
    explicit OreGenerator(uint32_t ore) : m_ore(ore) {}
    void Generate(ChunkBuffer& buffer) override
    {
        // Fills the whole chunk, although a repair wants one section of it. The tests then see
        // whether the repair takes just the lost sections and leaves the rest as they were read.
        for (int x = 0; x < CHUNK_UNITS; ++x)
            for (int y = 0; y < CHUNK_UNITS; ++y) buffer.At(x, y).WriteTileFront(m_ore, 0);
    }

private:
    uint32_t m_ore;
};

// Flips bytes in the middle of the first record of that tag and key.
void DamageRecord(std::string& file, uint32_t tag, uint32_t key)
{
    // Finds the record through the file's own table, so the damage lands in its packed bytes and
    // not in the table. For cells and block-entity groups the key is the section number, for a
    // palette it is the copy, 0 or 1. A failed assertion here leaves this helper alone, not the
    // calling test.
    std::vector<ChunkRecordEntry> entries;
    std::string problem;
    ASSERT_TRUE(ChunkFiles::ReadEntries(reinterpret_cast<const uint8_t*>(file.data()), file.size(), entries, problem))
        << problem;
    for (const ChunkRecordEntry& e : entries) {
        if (e.tag != tag || e.key != key) continue;
        // The exclusive or with a value other than zero changes the byte whatever it was, so the
        // record cannot come out the same by chance.
        for (size_t i = 0; i < 3 && i < e.packed; ++i) file[e.offset + e.packed / 2 + i] ^= 0x5A;
        return;
    }
    FAIL() << "no record " << tag << "/" << key;
}

} // namespace

// A chunk with blocks in every column, a chest in four sections and creatures, drops and orbs;
// one of its records damaged at a time, with or without an older copy of the save: the damaged
// part alone is lost (or taken from the older copy), and every other block, chest and creature is
// still there.
TEST_F(ChunkFilesTest, ADamagedRecordCostsItsOwnPartAndNothingElse)
{
    const uint32_t stone = B("stone"), dirt = B("dirt"), ore = B("ore");
    const int chestSections[] = {SectionIndex(5, 5), SectionIndex(100, 600), SectionIndex(700, 40), SectionIndex(1000, 1000)};
    const auto fill = [&](ChunkBuffer& b, uint32_t mark) {
        // Both saves have the same blocks and differ in their tags, mark + x: at column 5 the
        // older holds 105 and the newer 205. The tag thus tells from which save a cell was taken.
        for (int x = 0; x < CHUNK_UNITS; ++x)
            for (int y = 0; y < CHUNK_UNITS; y += 3) b.At(x, y).WriteTileFront((x + y) % 7 ? stone : dirt, mark + x);
        const int chest = Kinds().GetID("chest");
        for (int s : chestSections) {
            BlockSaverEntity e;
            e.kind = BlockNS::KIND_MOD;
            e.id = chest;
            e.chunkXi = 2;
            e.chunkYi = 1;
            // The section number is turned back into a place: 114 is section (3, 18), so its chest
            // stands at (97, 577), one cell in from the corner. The count in the chest, s + mark,
            // tells the saves apart, 214 in the older and 314 in the newer.
            e.xInChunk = static_cast<int16_t>((s / SECTIONS_PER_SIDE) * SECTION_UNITS + 1);
            e.yInChunk = static_cast<int16_t>((s % SECTIONS_PER_SIDE) * SECTION_UNITS + 1);
            e.tagData = Json::Load(R"({"items": [{"id": "dirt", "count": )" + std::to_string(s + mark) + "}]}");
            b.GetSection(s).savedEntities.push_back(e);
        }
        b.savedNpcs = {Json::Load(R"({"id": "slime", "x": 1})"), Json::Load(R"({"id": "wolf", "x": 2})")};
        b.savedDrops = {Json::Load(R"({"x": 3, "itemStack": {"id": "dirt", "count": 4}})")};
        b.savedExperience = {Json::Load(R"({"centerX": 4, "amount": 7})")};
    };
    ChunkBuffer older(ChunkBuffer::SAVE, 2, 1), newer(ChunkBuffer::SAVE, 2, 1);
    fill(older, 100);
    fill(newer, 200);
    const int hit = SectionIndex(100, 600);
    struct Case {
        const char* name;
        uint32_t tag, key;
        bool withCopy;
        // The cells of section hit: from the newer save, the older copy, or made again.
        enum { NEWER, OLDER, MADE } cells;
        bool chestLost;
        size_t npcs, drops, exps;
    };
    // A lost cell section takes its chest along: both come from the older copy, or without one the
    // cells are made again and the chest is gone. A damaged block-entity group is lost even with a
    // copy at hand. In the keys of the entities the top byte gives the list, 0 creatures, 1 drops,
    // 2 orbs, and the rest the place in it.
    const Case cases[] = {
        {"a cell section, no copy", ChunkFiles::UNITS, static_cast<uint32_t>(hit), false, Case::MADE, true, 2, 1, 1},
        {"a cell section, with a copy", ChunkFiles::UNITS, static_cast<uint32_t>(hit), true, Case::OLDER, false, 2, 1, 1},
        {"a block-entity group", ChunkFiles::BLOCK_TAGS, static_cast<uint32_t>(hit), true, Case::NEWER, true, 2, 1, 1},
        {"an NPC", ChunkFiles::ENTITIES, 1, true, Case::NEWER, false, 1, 1, 1},
        {"a drop", ChunkFiles::ENTITIES, 1u << 24, false, Case::NEWER, false, 2, 0, 1},
        {"an orb", ChunkFiles::ENTITIES, 2u << 24, false, Case::NEWER, false, 2, 1, 0},
        {"one copy of the block palette", ChunkFiles::BLOCK_NAMES, 0, false, Case::NEWER, false, 2, 1, 1},
        {"one copy of the liquid palette", ChunkFiles::LIQUID_NAMES, 1, false, Case::NEWER, false, 2, 1, 1},
    };
    OreGenerator generator(ore);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveAfresh(c.withCopy ? &older : nullptr, newer);
        ASSERT_EQ(fs::exists(m_files->BackupPath(2, 1).Str()), c.withCopy) << "each save keeps the file it replaces";
        std::string file = ReadAll(FilePath(2, 1));
        // The damage goes into the file on disk after both saves, so the copy kept beside it stays
        // whole.
        DamageRecord(file, c.tag, c.key);
        KvTest::WriteAll(FilePath(2, 1), file);

        ChunkBuffer back(ChunkBuffer::LOAD, 2, 1);
        bool read = false;
        // The read takes what it can from the file and the older copy, and MendLost then fills the
        // sections still missing from the generator. It comes second because it works on what the
        // read noted as lost, and only where the read succeeded.
        const std::string log = Logged([&] {
            read = m_files->Load(back);
            if (read) m_files->MendLost(back, generator);
        });
        ASSERT_TRUE(read) << log;
        for (int x = 0; x < CHUNK_UNITS; ++x) {
            for (int y = 0; y < CHUNK_UNITS; ++y) {
                // Goes through every cell, also the empty ones between the filled rows. Outside
                // the damaged section they must equal the newer save, inside it the older one or
                // the generator's ore.
                const bool inHit = SectionIndex(x, y) == hit;
                const ChunkBuffer& want = inHit && c.cells == Case::OLDER ? older : newer;
                const Unit& u = back.At(x, y);
                if (inHit && c.cells == Case::MADE) {
                    ASSERT_EQ(u.FrontID(), ore) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(u.FrontID(), want.At(x, y).FrontID()) << x << "," << y;
                ASSERT_EQ(u.frontTag, want.At(x, y).frontTag) << x << "," << y;
            }
        }
        for (int s : chestSections) {
            const auto& got = back.GetSection(s).savedEntities;
            if (s == hit && c.chestLost) {
                EXPECT_TRUE(got.empty()) << "section " << s;
                continue;
            }
            const ChunkBuffer& want = s == hit && c.cells == Case::OLDER ? older : newer;
            EXPECT_EQ(got, want.GetSection(s).savedEntities) << "section " << s;
        }
        EXPECT_EQ(back.savedNpcs.size(), c.npcs);
        EXPECT_EQ(back.savedDrops.size(), c.drops);
        EXPECT_EQ(back.savedExperience.size(), c.exps);
        // The number alone would not show a creature that was changed. Each one left must be equal
        // to one that was saved.
        for (const Json& npc : back.savedNpcs)
            EXPECT_NE(std::find(newer.savedNpcs.begin(), newer.savedNpcs.end(), npc), newer.savedNpcs.end());

        // Told, and the damaged file kept beside it; a palette's spare copy needs no telling.
        const bool told = c.tag != ChunkFiles::BLOCK_NAMES && c.tag != ChunkFiles::LIQUID_NAMES;
        const std::vector<std::string> lines = m_files->TakeRepairs();
        EXPECT_EQ(lines.size(), told ? 1u : 0u) << log;
        if (told) {
            EXPECT_TRUE(Contains(lines[0], "Chunk (2, 1) was damaged")) << lines[0];
            // What was lost or mended, said in a line short enough for the window.
            const char* said = c.cells == Case::MADE    ? "1 section made again"
                               : c.cells == Case::OLDER ? "1 section from the save before"
                               : c.chestLost            ? "1 block group lost"
                                                        : "1 creature or item lost";
            // The choice follows what was lost, from the cells over the block group to the single
            // creature or item. Palette cases do not get here, as their second copy leaves nothing
            // lost.
            EXPECT_TRUE(Contains(lines[0], said)) << lines[0];
            EXPECT_LE(lines[0].size(), 120u) << lines[0];
            EXPECT_EQ(ReadAll(FilePath(2, 1).string() + ".damaged"), file);
        }
        // The next save replaces the damaged file without making it the last-good copy.
        Logged([&] { m_files->Save(back); });
        if (told && c.withCopy) {
            EXPECT_NE(ReadAll(m_files->BackupPath(2, 1).Str()), file);
        }
        ChunkBuffer again(ChunkBuffer::LOAD, 2, 1);
        Logged([&] { EXPECT_TRUE(m_files->Load(again)); });
        EXPECT_TRUE(m_files->TakeRepairs().empty()) << "the save mended the file";
    }
}

// The damage that leaves no record readable -- the head and the trailer both, or the two copies of
// a palette -- takes the whole chunk from its older copy; the head alone is read from the trailer.
TEST_F(ChunkFilesTest, AFileWithNothingReadableIsReadFromItsOlderCopy)
{
    // The two saves differ in the front at (10, 10), stone in the older and dirt in the newer, and
    // just the older one has a creature. The two together tell whether cells and entities came
    // from the same save.
    ChunkBuffer older(ChunkBuffer::SAVE, 0, 0), newer(ChunkBuffer::SAVE, 0, 0);
    older.At(10, 10).WriteTileFront(B("stone"), 1);
    older.savedNpcs = {Json::Load(R"({"id": "slime"})")};
    newer.At(10, 10).WriteTileFront(B("dirt"), 2);
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        uint32_t expectFront; // 0: the chunk is generated
        // The creatures come from the older copy too (the whole file was lost).
        bool wholeFromCopy;
        bool withCopy = true;
        // Nothing lost (the head's copy at the end read in its place) needs no telling.
        bool told = true;
    };
    // Makes a function that changes the one byte at a given offset. The offset 8 used with it lies
    // in the head of the file.
    const auto hitAt = [](size_t at) { return [at](std::string& f) { f[at] ^= 0x11; }; };
    // A whole file, but chunk (5, 5)'s.
    ChunkBuffer elsewhere(ChunkBuffer::SAVE, 5, 5);
    elsewhere.At(10, 10).WriteTileFront(B("ore"), 3);
    ByteStream elsewhereBytes;
    // Makes the bytes without saving a file, so a chunk of row 5 can be used although that row has
    // no files of its own.
    Logged([&] { m_files->WriteFileBytes(elsewhere, elsewhereBytes); });
    const std::string otherChunk = TextOf(elsewhereBytes);
    const Case cases[] = {
        {"the head alone", hitAt(8), B("dirt"), false, true, false},
        {"the head and the trailer", [](std::string& f) { f[8] ^= 1; f[f.size() - 10] ^= 1; }, B("stone"), true},
        {"both block palettes",
         [](std::string& f) {
             // With both palettes gone the cells cannot be read, since their indices have no
             // names, so they come from the older copy. The creature records need no palette and
             // are still those of the newer save, which has none.
             DamageRecord(f, ChunkFiles::BLOCK_NAMES, 0);
             DamageRecord(f, ChunkFiles::BLOCK_NAMES, 1);
         },
         B("stone"), false},
        {"the head and the trailer, no copy", [](std::string& f) { f[8] ^= 1; f[f.size() - 10] ^= 1; }, 0, false, false},
        {"cut within its table", [](std::string& f) { f.resize(ChunkFiles::RECORD_HEAD_BYTES + 2); }, B("stone"), true},
        // Bytes past the trailer: damage, told, but every record is read.
        {"bytes past its end", [](std::string& f) { f += "tail"; }, B("dirt"), false},
        {"another chunk's file", [&otherChunk](std::string& f) { f = otherChunk; }, B("stone"), true},
        {"another chunk's file, no copy", [&otherChunk](std::string& f) { f = otherChunk; }, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveAfresh(c.withCopy ? &older : nullptr, newer);
        std::string file = ReadAll(FilePath(0, 0));
        c.damage(file);
        KvTest::WriteAll(FilePath(0, 0), file);
        ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
        bool read = false;
        const std::string log = Logged([&] { read = m_files->Load(back); });
        // Without a copy there is nothing to take the chunk from, so the read returns false and
        // the caller generates it. The buffer is empty then, which is why front 0 and no creatures
        // are expected.
        EXPECT_EQ(read, c.expectFront != 0) << log;
        EXPECT_EQ(back.At(10, 10).FrontID(), c.expectFront) << log;
        EXPECT_EQ(back.savedNpcs, c.wholeFromCopy ? older.savedNpcs : newer.savedNpcs);
        // Whatever was damaged is told once and kept aside as it was.
        const std::vector<std::string> told = m_files->TakeRepairs();
        ASSERT_EQ(told.size(), c.told ? 1u : 0u) << log;
        // The head has a second copy at the end of the file. If just the head is damaged nothing
        // is lost, so nobody is told and there is no damaged copy to compare.
        if (!c.told) continue;
        EXPECT_TRUE(Contains(told[0], "Chunk (0, 0) was damaged")) << told[0];
        EXPECT_TRUE(ReadAll(FilePath(0, 0).string() + ".damaged") == file);
    }
}

// A file cut short keeps every record before the cut: its palettes come first, then the cell
// sections in order. What lay past the cut is taken from the older copy, else made again (the
// cells) or lost; a cut past the last record costs nothing. Either way it is told.
TEST_F(ChunkFilesTest, AFileCutShortKeepsEveryRecordBeforeTheCut)
{
    const uint32_t stone = B("stone"), dirt = B("dirt"), ore = B("ore");
    ChunkBuffer older(ChunkBuffer::SAVE, 0, 0), newer(ChunkBuffer::SAVE, 0, 0);
    // One cell in 35 is filled, which is enough to touch each section, as they are 32 cells wide
    // and high. The older save has dirt and the newer stone, so the front tells where a section
    // came from.
    for (int x = 0; x < CHUNK_UNITS; x += 7)
        for (int y = 0; y < CHUNK_UNITS; y += 5) {
            older.At(x, y).WriteTileFront(dirt, 1);
            newer.At(x, y).WriteTileFront(stone, 2);
        }
    newer.savedNpcs = {Json::Load(R"({"id": "slime"})")};
    // The older copy has the same creature. A count of none after a cut therefore shows that
    // creatures lost with the end of the file are not brought back from the copy.
    older.savedNpcs = newer.savedNpcs;
    // Section 512 of 1024, which is section (16, 0). Sections are numbered down a column first, so
    // the cut keeps all cells with x below 512 and loses those from 512 on.
    const int cutAt = SECTION_COUNT / 2;
    // A chest past the cut, of other contents in each save.
    const int chestSection = cutAt + 1;
    for (ChunkBuffer* b : {&older, &newer}) {
        BlockSaverEntity e;
        e.kind = BlockNS::KIND_MOD;
        e.id = Kinds().GetID("chest");
        // Section 513 is (16, 1), so the chest stands at (514, 35), in the part that the cut takes
        // away.
        e.xInChunk = static_cast<int16_t>((chestSection / SECTIONS_PER_SIDE) * SECTION_UNITS + 2);
        e.yInChunk = static_cast<int16_t>((chestSection % SECTIONS_PER_SIDE) * SECTION_UNITS + 3);
        e.tagData = Json::Load(b == &older ? R"({"items": 1})" : R"({"items": 2})");
        b->GetSection(chestSection).savedEntities.push_back(e);
    }
    struct Case {
        const char* name;
        bool withCopy;
        bool atSection; // else within the table's copy, past every record
    } cases[] = {{"at a section, no copy", false, true}, {"at a section, with a copy", true, true}, {"past every record", false, false}};
    OreGenerator generator(ore);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveAfresh(c.withCopy ? &older : nullptr, newer);
        std::string file = ReadAll(FilePath(0, 0));
        ChunkRecordTable table;
        std::string problem;
        ASSERT_TRUE(ChunkFiles::ReadTable(reinterpret_cast<const uint8_t*>(file.data()), file.size(), table, problem));
        // The records end at recordsEnd and a copy of the table follows. Three bytes into that
        // copy nothing but the copy is cut, so no record is lost, yet the file is still told of as
        // damaged.
        size_t cut = table.recordsEnd + 3;
        if (c.atSection)
            for (const ChunkRecordEntry& e : table.entries)
                if (e.tag == ChunkFiles::UNITS && e.key == static_cast<uint32_t>(cutAt)) cut = e.offset;
        // Cut exactly where the record of section 512 begins: the record of section 511 is whole,
        // and nothing of the next is left.
        file.resize(cut);
        KvTest::WriteAll(FilePath(0, 0), file);

        ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
        bool read = false;
        const std::string log = Logged([&] {
            read = m_files->Load(back);
            if (read) m_files->MendLost(back, generator);
        });
        ASSERT_TRUE(read) << log;
        for (int x = 0; x < CHUNK_UNITS; x += 7) {
            for (int y = 0; y < CHUNK_UNITS; y += 5) {
                // Ties the three sources together: stone from the file itself, dirt from the older
                // copy and ore from the generator when there is no copy.
                const bool lost = c.atSection && SectionIndex(x, y) >= cutAt;
                const uint32_t want = !lost ? stone : c.withCopy ? dirt : ore;
                ASSERT_EQ(back.At(x, y).FrontID(), want) << x << "," << y;
            }
        }
        // The entity records lie past the cells: past a cut at a section, they are lost. The chest
        // goes with its section's cells: from the older copy, else lost with them.
        EXPECT_EQ(back.savedNpcs.size(), c.atSection ? 0u : 1u);
        const auto& chest = back.GetSection(chestSection).savedEntities;
        if (!c.atSection) {
            EXPECT_EQ(chest, newer.GetSection(chestSection).savedEntities);
        } else if (c.withCopy) {
            EXPECT_EQ(chest, older.GetSection(chestSection).savedEntities);
        } else {
            EXPECT_TRUE(chest.empty());
        }
        const std::vector<std::string> told = m_files->TakeRepairs();
        ASSERT_EQ(told.size(), 1u) << log;
        EXPECT_TRUE(Contains(told[0], "its end cut off")) << told[0];
        EXPECT_EQ(Contains(told[0], "block group lost"), c.atSection && !c.withCopy) << told[0];
        EXPECT_TRUE(ReadAll(FilePath(0, 0).string() + ".damaged") == file);
    }
}

// A save that a kill stopped between keeping the old file as the copy and putting the new one in
// place leaves no file but the copy: it is read, as the chunk's last save.
TEST_F(ChunkFilesTest, AChunkWithOnlyItsOlderCopyReadsFromIt)
{
    // Saved twice because the first save has no file to replace. The second one keeps the first as
    // the copy, and with the file itself removed just that copy is left, as after a kill between
    // the two steps.
    ChunkBuffer older(ChunkBuffer::SAVE, 1, 0);
    older.At(3, 3).WriteTileFront(B("stone"), 9);
    Logged([&] { m_files->Save(older); });
    Logged([&] { m_files->Save(older); });
    fs::remove(FilePath(1, 0));
    // The copy alone is enough for the chunk to count as saved. Otherwise the game would generate
    // it afresh and lose what the copy holds.
    ASSERT_TRUE(m_files->HasFile(1, 0));
    ChunkBuffer back(ChunkBuffer::LOAD, 1, 0);
    Logged([&] { EXPECT_TRUE(m_files->Load(back)); });
    EXPECT_EQ(back.At(3, 3).frontTag, 9u);
    EXPECT_TRUE(m_files->TakeRepairs().empty()) << "nothing was damaged";
}

// A made-again section cuts furniture that crossed its edge: the pieces left on the other side go
// with their origin, and the origin goes when its pieces are gone.
TEST_F(ChunkFilesTest, FurnitureCutByAMadeSectionGoesWhole)
{
    BlockDataTable table;
    ChunkFileRegistries registries = Registries();
    registries.blockData = &table;
    table.blocks.resize(Blocks().Count() + 1);
    const uint32_t torch = B("torch");
    // Makes the torch two cells wide and high. The repair needs the size from this table to know
    // which cells belong to one piece of furniture.
    table.blocks[torch].width = 2;
    table.blocks[torch].height = 2;
    m_files.reset(new ChunkFiles(ChunkFiles::InFolder((m_dir / "chunks").string(), registries)));
    ChunkBuffer chunk(ChunkBuffer::SAVE, 0, 0);
    // Two pieces of furniture, 2 x 2, origin at the bottom right of its left column: (32, 32) spans
    // (31..32, 31..32) across four sections; (200, 200) stands far from the damage.
    const auto place = [&](int ox, int oy) {
        // Fills the rectangle from the left and top edges to the origin. The origin has tag 0, and
        // the other cells carry a link holding the way to it: for origin (32, 32), cell (31, 31)
        // gets the link (1, 1) and the sub-unit mark.
        for (int x = FurnitureLeft(ox, 2); x < FurnitureLeft(ox, 2) + 2; ++x)
            for (int y = FurnitureTop(oy, 2); y <= oy; ++y) {
                Unit& u = chunk.At(x, y);
                u.WriteTileFront(torch, x == ox && y == oy ? 0 : OriginLink(ox - x, oy - y));
                if (x != ox || y != oy) u.SetFlag2(Unit::SUB_UNIT, true);
            }
    };
    place(32, 32);
    place(200, 200);
    chunk.At(20, 20).WriteTileFront(B("stone"), 0);
    Logged([&] { m_files->Save(chunk); });
    std::string file = ReadAll(FilePath(0, 0));
    // Section (0, 0) holds just the cell (31, 31) of the first piece. The other three cells, the
    // origin among them, lie in three sections that read without fault, so they go by the repair
    // and not by the damage.
    DamageRecord(file, ChunkFiles::UNITS, static_cast<uint32_t>(SectionIndex(31, 31)));
    KvTest::WriteAll(FilePath(0, 0), file);
    ChunkBuffer back(ChunkBuffer::LOAD, 0, 0);
    // Leaves the made-again section empty, so a front found there afterwards could not come from
    // the generator.
    EmptyChunkGenerator nothing;
    Logged([&] {
        ASSERT_TRUE(m_files->Load(back));
        m_files->MendLost(back, nothing);
    });
    for (int x = 31; x <= 32; ++x)
        for (int y = 31; y <= 32; ++y) EXPECT_EQ(back.At(x, y).FrontID(), 0u) << x << "," << y;
    for (int x = 199; x <= 200; ++x)
        for (int y = 199; y <= 200; ++y) EXPECT_EQ(back.At(x, y).FrontID(), torch) << x << "," << y;
    EXPECT_EQ(back.At(20, 20).FrontID(), 0u) << "in the made section";
}

// ---- a save writes each section as it stands -------------------------------------------------------

namespace {

// A chunk of every kind of section the game keeps: air, one block repeated, a few blocks (a
// palette), more distinct cells than a palette holds, cells whose every stored field is set, cells
// that store nothing, ids no registry holds, stored block entities and entity records. Cell order
// runs column by column over the whole chunk: stone at (0, 40) and lava at (2, 1000) come before
// dirt at (5, 3) and water at (9, 0), though their sections come after.
void FillMixed(ChunkBuffer& b, uint32_t stone, uint32_t dirt, uint32_t grass, uint32_t wall, uint32_t water,
               uint32_t lava, int chest, int furnace)
{
    // Numbered by cell, stone and lava come first in their palettes and dirt and water second.
    // Numbered section by section it would be the other way round, since dirt and water lie in
    // section 0. The fixture holds the cell order.
    b.At(0, 40).WriteTileFront(stone, 0);
    b.At(2, 1000).SetLiquidBits(lava, 40);
    b.At(5, 3).WriteTileFront(dirt, 0);
    b.At(5, 3).frontTag = 1;
    b.At(9, 0).SetLiquidBits(water, 7);
    // One block repeated: a column of three grass sections behind walls.
    for (int x = 128; x < 160; ++x)
        for (int y = 320; y < 416; ++y) {
            // Columns 128 to 159 are section column 4, and rows 320 to 415 are its sections 10, 11
            // and 12. They hold one cell repeated throughout.
            b.At(x, y).WriteTileFront(grass, 0);
            b.At(x, y).WriteWall(wall);
        }
    // Cells that store nothing: their section is written as air.
    Fields unstored;
    unstored.animation = 15, unstored.walkMark = unstored.queued = true;
    for (int x = 192; x < 224; ++x)
        for (int y = 192; y < 224; ++y) b.At(x, y) = unstored.Make();
    // A palette of every stored field at its largest, and ids no registry holds.
    Fields full;
    full.front = stone, full.tag = 0xDEADBEEF, full.frontSlope = full.subUnit = full.entityMark = true;
    full.frontState = 7, full.wall = dirt, full.wallSlope = full.placedWall = true;
    full.liquid = water, full.amount = 63, full.wires = 15, full.wiresActive = 15;
    Fields unknown;
    unknown.front = 4000, unknown.tag = 9, unknown.wall = 4001, unknown.liquid = 100, unknown.amount = 5;
    // The two diagonals of section (8, 8). They do not meet, as 256 + i equals 287 - i for no
    // whole i. The 32 unknown cells each have a front, a wall and a liquid without a name, which
    // makes the 96 that the log of the save must count.
    for (int i = 0; i < 32; ++i) {
        b.At(256 + i, 256 + i) = full.Make();
        b.At(287 - i, 256 + i) = unknown.Make();
    }
    // More distinct cells than a palette holds: the section stays expanded.
    for (int x = 640; x < 672; ++x)
        for (int y = 640; y < 672; ++y) {
            // The tag is made from the place, so the 1024 cells of the section all differ. This is
            // the one section that stays expanded when the chunk is packed.
            b.At(x, y).WriteTileFront(dirt, 0);
            b.At(x, y).frontTag = static_cast<uint32_t>(x * 1024 + y);
        }
    b.At(1023, 1023) = full.Make();
    const struct {
        int id, x, y;
        const char* data;
    } placed[] = {{chest, 5, 3, R"({"items": [1, 2, 3]})"}, {furnace, 641, 650, "[12.5]"}, {chest, 1023, 1023, "null"}};
    // The places fall in a section with few kinds of cells, in the one that stays expanded and in
    // the last one, so block entities are written beside both forms of cells.
    for (const auto& p : placed) {
        BlockSaverEntity e;
        e.kind = BlockNS::KIND_MOD;
        e.id = p.id;
        e.chunkXi = b.cx;
        e.chunkYi = b.cy;
        e.xInChunk = static_cast<int16_t>(p.x);
        e.yInChunk = static_cast<int16_t>(p.y);
        e.tagData = Json::Load(p.data);
        b.GetSection(SectionIndex(p.x, p.y)).savedEntities.push_back(e);
    }
    b.savedNpcs = {Json::Load(R"({"id": "slime", "x": 10.5, "health": 3})")};
    b.savedDrops = {Json::Load(R"({"x": 1, "y": 2, "itemStack": {"id": "dirt", "count": 4}})")};
    b.savedExperience = {Json::Load(R"({"centerX": 4, "amount": 7, "isMana": false})")};
}

} // namespace

// The file is the same byte for byte whichever form the sections are in (the fixture was written
// when every save expanded the chunk first), and writing it leaves every section in its form.
TEST_F(ChunkFilesTest, AChunkIsWrittenTheSameFromCompactOrExpandedSectionsAndKeepsTheirForm)
{
    // The bytes are those of chunk (3, 1), and the buffer below must have the same coordinates.
    // Packed records are compared too, so a change in how they are compressed would show here as
    // well as a change of the layout.
    const fs::path fixture = fs::path(KvTest::TestDataDir()) / "chunkfiles" / "mixed.3.1.dat";
    struct Form {
        const char* name;
        void (*shape)(ChunkBuffer&);
        int expanded;
    };
    // The number is how many sections must be expanded before the save, with -1 where it is not
    // checked. Packed, just the section of 1024 different cells remains expanded; Units expands
    // them all.
    const Form forms[] = {
        {"compact where the cells fit", [](ChunkBuffer& b) { b.PackCells(); }, 1},
        {"as the writes left it", [](ChunkBuffer&) {}, -1},
        {"every section expanded", [](ChunkBuffer& b) { b.Units(); }, SECTION_COUNT},
    };
    for (const Form& form : forms) {
        ChunkBuffer b(ChunkBuffer::SAVE, 3, 1);
        FillMixed(b, B("stone"), B("dirt"), B("grass"), B("wood_wall"), L("water"), L("lava"), Kinds().GetID("chest"),
                  Kinds().GetID("furnace"));
        form.shape(b);
        // Taken after the shaping and before the save, then compared again at the end of the loop:
        // writing may read the sections but must not change their form.
        const int expanded = b.ExpandedSectionCount();
        if (form.expanded >= 0) {
            ASSERT_EQ(expanded, form.expanded) << form.name;
        }
        ByteStream bytes;
        const std::string log = Logged([&] { m_files->WriteFileBytes(b, bytes); });
        EXPECT_NE(log.find("96 fronts, walls or liquids of ids no mod registered"), std::string::npos) << form.name << log;
        const std::string expected = ReadAll(fixture);
        // Checked apart from the comparison, so a fixture that was not found is told as such and
        // not as a difference in the bytes.
        ASSERT_FALSE(expected.empty()) << fixture;
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()) == expected) << form.name;
        EXPECT_EQ(b.ExpandedSectionCount(), expanded) << form.name << ": the save expanded sections";
    }
}
