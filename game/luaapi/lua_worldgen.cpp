// The world-generation classes of the data unit: the noise, the statement language's code and its
// saved configurations, the chunk buffer with its elements, masks and samples, and the unit
// positions and areas they hand out.
#include <stdexcept>
#include <vector>

#include <lua.hpp>

#include "luaapi/extrabindings.h"
#include "luaapi/worldgenclasses.h"
#include "script/bindings/luavalues.h"

using namespace Kelvane::LuaBind;
using GeneratorNS::BufferCode;
using GeneratorNS::BufferElement;
using GeneratorNS::BufferElementMask;
using GeneratorNS::GenArea;
using GeneratorNS::WorldGenChunkBuffer;
using Buffer = GeneratorNS::WorldGenChunkBuffer;

// Exposes the world-generation objects to Lua. Small free functions adapt the C++ operations to
// arguments a script can pass, each Members function gathers its class's rows into one list, and
// RegisterWorldGenClasses hands those lists to RegisterClass. A script's call lands in a wrapper,
// and those that touch the chunk go through Attached, which throws when none is attached, and turn
// ids into checked values before the buffer does the work. Masks, samples, boundary arrays and the
// code object are reached without that check, so scripts can prepare them before a job starts.
const char* const kWorldGenClassTypes[] = {"Noise",
                                      "WorldGenCode",
                                      "WorldGenCodeConfig",
                                      "WorldGenChunkBuffer",
                                      "WorldGenChunkBufferElement",
                                      "WorldGenChunkBufferElementMask",
                                      "MapPos",
                                      "WorldGenArea"};
// The count is derived from the array, so a name added above is counted without another edit. It
// has to be computed here, where the array's bound is known; an extern declaration without a bound
// has no size to divide.
const size_t kWorldGenClassTypeCount = sizeof(kWorldGenClassTypes) / sizeof(kWorldGenClassTypes[0]);

namespace {

// ---- WorldGenNoise ------------------------------------------------------------------------------

void NoiseSetData(Noise& n, double persistence, int32_t octaves) { n.SetData(persistence, octaves); }
// Scripts call this as Perlin2D, but the work is done by Perlin2D_S. The one-dimensional call has
// no such difference in names.
double NoisePerlin2D(Noise& n, double x, double y) { return n.Perlin2D_S(x, y); }
double NoisePerlin1D(Noise& n, double x) { return n.Perlin1D(x); }
double NoiseGet1D(Noise& n, int32_t v) { return n.Get1D(v); }
double NoiseGet2D(Noise& n, int32_t x, int32_t y) { return n.Get2D(x, y); }
int NoiseGetByte2D(Noise& n, int32_t x, int32_t y, uint8_t m) { return n.GetByte2D(x, y, m); }

const MemberList& NoiseMembers()
{
    // Built on the first call and kept for the life of the program. RegisterWorldGenClasses passes
    // the address of this list on, so it must not become a local that dies on return.
    static const MemberList rows{
        Method<&NoiseSetData>("SetData", "SetData"),
        Pure(Method<&NoisePerlin2D>("Perlin2D", "Perlin2D_S")),
        Pure(Method<&NoisePerlin1D>("Perlin1D", "Perlin1D")),
        Pure(Method<&NoiseGet1D>("GetDoubleFromInt1D", "Get1D")),
        Pure(Method<&NoiseGet2D>("GetDoubleFromInt2D", "Get2D")),
        Pure(Method<&NoiseGetByte2D>("GetByteFromInt2D", "GetByte2D")),
    };
    return rows;
}

// ---- WorldGenCode and WorldGenCodeConfig ----------------------------------------------------------

void CodeStart(BufferCode& c) { c.StartConfiguration(); }
void CodeFinish(BufferCode& c) { c.FinishConfiguration(); }
void CodeCompile(BufferCode& c, RequiredText text) { c.CompileCode(text.text); }
// Returns the configuration by value rather than a reference into the code object. That is why its
// class is registered with a collector while WorldGenCode is not.
BufferCode::Config CodeGetConfig(const BufferCode& c) { return c.GetConfig(); }
void CodeSetConfig(BufferCode& c, const BufferCode::Config& config) { c.SetConfig(config); }
// The installed program's variable: a number, or nil when it has none of that name.
Pushed CodeGetVar(lua_State* L, const BufferCode& c, RequiredText name)
{
    // The result is a pointer that may be null, so the null test has to come before the type is
    // read. A variable whose type is not DOUBLE is read through the integer member, and both kinds
    // reach the script as a plain Lua number.
    const BufferCode::Var* v = c.FindVar(name.text);
    if (v == nullptr) lua_pushnil(L);
    else if (v->type == BufferCode::Var::DOUBLE) lua_pushnumber(L, v->value.d);
    else lua_pushnumber(L, v->value.i);
    // Each of the three branches pushes exactly one value, nil included, and the 1 reports that
    // count. A new branch must push one value as well.
    return Pushed{1};
}

const MemberList& CodeMembers()
{
    static const MemberList rows{
        Method<&CodeStart>("StartConfiguration", "StartConfiguration"),
        Method<&CodeFinish>("FinishConfiguration", "FinishConfiguration"),
        Method<&CodeCompile>("CompileCode", "CompileCode"),
        Method<&CodeGetConfig>("GetConfig", "GetConfig"),
        Method<&CodeSetConfig>("SetConfig", "SetConfig"),
        Method<&CodeGetVar>("GetVar", "FindVar"),
    };
    return rows;
}

// Gives scripts a default-made configuration, which they can hand to SetConfig.
BufferCode::Config NewConfig() { return BufferCode::Config(); }

const MemberList& ConfigMembers()
{
    // The constructor is the single row: a script can create, keep and pass on a configuration,
    // but has no fields to read or change in it.
    static const MemberList rows{Ctor<&NewConfig>()};
    return rows;
}

// ---- elements, masks, positions, areas -----------------------------------------------------------

const MemberList& ElementMembers()
{
    // The first string of a row is the script's name and often differs from the field:
    // isWallPreset reads isPresetBack and isFrontSettled reads isSetFront. Take care with two that
    // look alike: isWallPreset and isPresetWall are separate rows over separate fields.
    static const MemberList rows{
        Pure(Var<&BufferElement::biomeType>("biomeType", "biomeType")),
        Pure(Var<&BufferElement::biomeId>("biomeID", "biomeId")),
        Pure(Var<&BufferElement::subBlockIndex>("subBlockIndex", "subBlockIndex")),
        Pure(Var<&BufferElement::liquidId>("liquidId", "liquidId")),
        Pure(Var<&BufferElement::frontType>("frontType", "frontType")),
        Pure(Var<&BufferElement::isPresetFront>("isFrontPreset", "isPresetFront")),
        Pure(Var<&BufferElement::isPresetBack>("isWallPreset", "isPresetBack")),
        Pure(Var<&BufferElement::isPresetLiquid>("isLiquidPreset", "isPresetLiquid")),
        Pure(Var<&BufferElement::isWire>("isWire", "isWire")),
        Pure(Var<&BufferElement::check>("check", "check")),
        Pure(Var<&BufferElement::isSetFront>("isFrontSettled", "isSetFront")),
        Pure(Var<&BufferElement::isSetBack>("isWallSettled", "isSetBack")),
        Pure(Var<&BufferElement::isSetLiquid>("isLiquidSettled", "isSetLiquid")),
        Pure(Var<&BufferElement::isSetWire>("isSetWire", "isSetWire")),
        Pure(Var<&BufferElement::isPresetWall>("isPresetWall", "isPresetWall")),
        Pure(Var<&BufferElement::isGrassCoverPreset>("isGrassCoverPreset", "isGrassCoverPreset")),
    };
    return rows;
}

const MemberList& MaskMembers()
{
    // The mask's fields already carry the script spelling, so one string is enough. Each name here
    // also appears among the element's rows, but not the reverse: liquidId, frontType,
    // subBlockIndex and isWire, for example, have no mask row.
    static const MemberList rows{
        Pure(Var<&BufferElementMask::biomeType>("biomeType")),
        Pure(Var<&BufferElementMask::biomeID>("biomeID")),
        Pure(Var<&BufferElementMask::isFrontPreset>("isFrontPreset")),
        Pure(Var<&BufferElementMask::isWallPreset>("isWallPreset")),
        Pure(Var<&BufferElementMask::isLiquidPreset>("isLiquidPreset")),
        Pure(Var<&BufferElementMask::isWallSettled>("isWallSettled")),
        Pure(Var<&BufferElementMask::isFrontSettled>("isFrontSettled")),
        Pure(Var<&BufferElementMask::isLiquidSettled>("isLiquidSettled")),
        Pure(Var<&BufferElementMask::isGrassCoverPreset>("isGrassCoverPreset")),
    };
    return rows;
}

const MemberList& MapPosMembers()
{
    // The fields are x and y in C++ but xi and yi for scripts, the same spelling WorldGenArea uses
    // for its position.
    static const MemberList rows{
        Pure(Var<&WorldNS::MapPos::x>("xi", "xi")),
        Pure(Var<&WorldNS::MapPos::y>("yi", "yi")),
    };
    return rows;
}

GenArea NewArea() { return GenArea(); }
// The braces pass the values by position, so the order matters: position first, then size.
// NewAreaOf(2, 3, 10, 5) gives xi 2, yi 3, wi 10 and hi 5.
GenArea NewAreaOf(int32_t xi, int32_t yi, int32_t wi, int32_t hi) { return GenArea{xi, yi, wi, hi}; }

const MemberList& AreaMembers()
{
    // The two constructor rows are overloads, one without arguments and one with four numbers.
    // WorldGenAreaDotNew reuses the same two functions, so both ways of making an area give the
    // same result.
    static const MemberList rows{
        Pure(Var<&GenArea::xi>("xi")), Pure(Var<&GenArea::yi>("yi")), Pure(Var<&GenArea::wi>("wi")),
        Pure(Var<&GenArea::hi>("hi")), Pure(Ctor<&NewArea>()),        Pure(Ctor<&NewAreaOf>()),
    };
    return rows;
}

// ---- WorldGenChunkBuffer ----------------------------------------------------------------------

// The buffer's operations reach the chunk being generated: between jobs there is none.
Buffer& Attached(Buffer& b)
{
    if (b.AttachedChunk() == nullptr) throw std::runtime_error("WorldGenChunkBuffer: no chunk is being generated");
    // Handing the buffer back lets a wrapper check and call in one expression. Once a wrapper has
    // done this, its later calls can use b directly.
    return b;
}

// A table of numbers as a list: the elements 1, 2, ... up to the first nil, at most limit of
// them; a number as itself, anything else as NaN (which the callers read as 0). A value that is
// not a table gives an empty list; notTable says so.
std::vector<double> NumberList(lua_State* L, int index, size_t limit, bool* notTable = nullptr)
{
    std::vector<double> out;
    // Written in both cases, so a caller's flag never keeps an old value. The flag tells a
    // non-table from an empty table, since both give an empty list.
    if (notTable) *notTable = !lua_istable(L, index);
    if (!lua_istable(L, index)) return out;
    // Lua lists start at 1, hence the range 1 to limit. With a limit of 10, the table {4, "x", 7,
    // nil, 9} gives 4, NaN, 7: the loop stops at the nil and the 9 is not reached. The limit also
    // bounds the work for a very long table.
    for (size_t i = 1; i <= limit; ++i) {
        // The raw read bypasses any __index metamethod, so no script code runs inside the loop.
        // Both ways out of the iteration pop this value again, which keeps the Lua stack level.
        lua_rawgeti(L, index, static_cast<int>(i));
        const int type = lua_type(L, -1);
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            break;
        }
        // The test is on the exact type, so a numeric string such as "5" becomes NaN instead of
        // being converted. Keeping a placeholder, rather than skipping the element, leaves the
        // later elements at their own positions.
        out.push_back(type == LUA_TNUMBER ? lua_tonumber(L, -1) : std::numeric_limits<double>::quiet_NaN());
        lua_pop(L, 1);
    }
    return out;
}

// Hands out a pointer to the unit, not a copy, and does not go through Attached, so the no-chunk
// error is not raised here.
BufferElement* GetUnit(Buffer& b, int32_t x, int32_t y) { return b.GetUnit(x, y); }

void SetBiomeArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t type, int32_t id, bool front, bool wall)
{
    Attached(b).SetBiomeArea(x, y, w, h, type, id, front, wall);
}
void SetBiomeIDAreaByBiomeType(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t type, int32_t id)
{
    Attached(b).SetBiomeIDAreaByBiomeType(x, y, w, h, type, id);
}

void ClearFront(Buffer& b, int32_t x, int32_t y)
{
    // The position is tested first, so a call outside the chunk is ignored even when no chunk is
    // attached. The area version has no such test and goes through Attached for any rectangle.
    if (Buffer::InChunk(x, y)) Attached(b).ClearFrontAt(x, y);
}
void ClearFrontArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h) { Attached(b).ClearFrontArea(x, y, w, h); }
void ClearWall(Buffer& b, int32_t x, int32_t y)
{
    if (Buffer::InChunk(x, y)) Attached(b).ClearWallAt(x, y);
}
void ClearWallArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h) { Attached(b).ClearWallArea(x, y, w, h); }
void ClearFrontAndWall(Buffer& b, int32_t x, int32_t y)
{
    // One test covers both layers: outside the chunk neither is touched, and Attached is not
    // reached.
    if (!Buffer::InChunk(x, y)) return;
    Attached(b).ClearFrontAt(x, y);
    // Uses b directly because the line before has already confirmed that a chunk is attached.
    b.ClearWallAt(x, y);
}
void ClearFrontAndWallArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Attached(b).ClearFrontAndWallArea(x, y, w, h);
}
void ClearLiquid(Buffer& b, int32_t x, int32_t y)
{
    if (Buffer::InChunk(x, y)) Attached(b).ClearLiquidAt(x, y);
}
void ClearLiquidArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h) { Attached(b).ClearLiquidArea(x, y, w, h); }

void SetTile(Buffer& b, int32_t x, int32_t y, int32_t id, uint32_t tag, Opt<bool, 1> flag)
{
    // The id is checked before the position, so a bad id is reported even when the tile lies
    // outside the chunk and nothing would be written. The same order is used for walls and
    // liquids.
    const uint32_t block = Attached(b).CheckBlockId(id);
    if (!Buffer::InChunk(x, y)) return;
    // Clearing has to come before setting; the other way round it would remove the tile just
    // placed.
    b.ClearFrontAt(x, y);
    b.SetTileAt(x, y, block, tag, flag);
}
void SetTileArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, uint32_t tag, Opt<bool, 1> flag)
{
    const uint32_t block = Attached(b).CheckBlockId(id);
    // The rectangle is passed on as given: there is no InChunk test here, unlike the single-tile
    // call.
    b.SetTileArea(x, y, w, h, block, tag, flag);
}
// Here flag must be given, because the required sample and mask follow it; just the trailing
// argument can be left out. A script moving from SetTileArea to this call has to spell the flag
// out.
void SetTileAreaByCondition(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, uint32_t tag, bool flag,
                            int32_t sample, int32_t mask, Opt<bool> any)
{
    const uint32_t block = Attached(b).CheckBlockId(id);
    b.SetTileAreaByCondition(x, y, w, h, block, tag, flag, sample, mask, any);
}
void SetWall(Buffer& b, int32_t x, int32_t y, int32_t id, Opt<bool, 1> flag)
{
    const uint32_t wall = Attached(b).CheckBlockId(id);
    // Unlike SetTile, this makes no separate clearing call before it writes.
    if (Buffer::InChunk(x, y)) b.SetWall(x, y, wall, flag);
}
void SetWallArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, Opt<bool, 1> flag)
{
    const uint32_t wall = Attached(b).CheckBlockId(id);
    b.SetWallArea(x, y, w, h, wall, flag);
}
void SetWallAreaByCondition(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, bool flag,
                            int32_t sample, int32_t mask, Opt<bool> any)
{
    const uint32_t wall = Attached(b).CheckBlockId(id);
    b.SetWallAreaByCondition(x, y, w, h, wall, flag, sample, mask, any);
}
void SetLiquid(Buffer& b, int32_t x, int32_t y, int32_t id, int32_t amount)
{
    // Liquids have their own id check, so a block id must not be passed here. The amount goes to
    // the buffer as the script gave it.
    const int32_t liquid = Attached(b).CheckLiquidId(id);
    if (Buffer::InChunk(x, y)) b.SetLiquid(x, y, liquid, amount);
}
void SetLiquidArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, int32_t amount)
{
    const int32_t liquid = Attached(b).CheckLiquidId(id);
    b.SetLiquidArea(x, y, w, h, liquid, amount);
}
void SetLiquidAreaByCondition(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t id, int32_t amount,
                              int32_t sample, int32_t mask, Opt<bool> any)
{
    const int32_t liquid = Attached(b).CheckLiquidId(id);
    b.SetLiquidAreaByCondition(x, y, w, h, liquid, amount, sample, mask, any);
}
bool IsAreaHasSolid(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h) { return Attached(b).IsAreaHasSolid(x, y, w, h); }

// The floor units as a list of positions (copies: the buffer's list is refilled by the next call).
Pushed GetAllFloors(lua_State* L, Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // This is a reference to the buffer's own list, so it must be used up before anything calls
    // GetAllFloors on the buffer again.
    const std::vector<WorldNS::MapPos>& floors = Attached(b).GetAllFloors(x, y, w, h);
    // The table is created even when there are no floors, so scripts get an empty list and not
    // nil. The size just reserves room for the elements.
    lua_createtable(L, static_cast<int>(floors.size()), 0);
    int i = 0;
    for (const WorldNS::MapPos& p : floors) {
        PushValue(L, WorldNS::MapPos(p));
        // The new value is on top of the stack and the table below it, hence -2; the call also
        // pops the value. The increment comes first, so three floors fill the keys 1, 2 and 3.
        lua_rawseti(L, -2, ++i);
    }
    return Pushed{1};
}

// Returns a reference into the buffer, so what a script writes to the mask's fields is what later
// calls with this number use. Masks and samples need no attached chunk and can be set up between
// jobs; applying them does need one.
BufferElementMask& GetMask(Buffer& b, int32_t n) { return b.GetMask(n); }
BufferElement& GetSample(Buffer& b, int32_t n) { return b.GetSample(n); }
void ClearSample(Buffer& b, int32_t n) { b.ClearSample(n); }
void ClearMask(Buffer& b, int32_t n) { b.ClearMask(n); }
void ApplySampleByMask(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample, int32_t mask)
{
    Attached(b).ApplySampleByMask(x, y, w, h, sample, mask);
}
bool HasAreaSameSampleByMask(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample, int32_t mask,
                             Opt<bool> any)
{
    return Attached(b).HasAreaSameSampleByMask(x, y, w, h, sample, mask, any);
}
void ApplySampleByMaskByCondition(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample, int32_t mask,
                                  int32_t condSample, int32_t condMask, Opt<bool> any)
{
    Attached(b).ApplySampleByMaskByCondition(x, y, w, h, sample, mask, condSample, condMask, any);
}

void PushAllSubBlocks(Buffer& b) { Attached(b).PushAllSubBlocks(); }
// Gives the buffer's own code object, not a copy. A script can compile its program through it
// without a chunk, while RunCodeArea needs one.
BufferCode& GetCode(Buffer& b) { return b.GetCode(); }
void RunCodeArea(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h) { Attached(b).RunCodeArea(x, y, w, h); }
void SettleAllElementByBiomes(Buffer& b) { Attached(b).SettleAllElementByBiomes(); }
// A tree rooted at (x, y): false outside the chunk or for an id below 1; an id naming no block
// is an error.
bool GenerateTree(Buffer& b, int32_t x, int32_t y, int32_t treeBlockId)
{
    // These cases return before Attached, so they give false even between jobs. An id of 0 gives
    // false; an id of 5 at a position inside the chunk goes on and raises an error if no chunk is
    // attached.
    if (!Buffer::InChunk(x, y) || treeBlockId < 1) return false;
    const uint32_t block = Attached(b).CheckBlockId(treeBlockId);
    // The buffer takes the block first and the position after it, the reverse of the script's
    // order.
    return b.GenerateTree(block, x, y);
}

// ---- generation passes (argument orders as world-generation scripts have always called them) ----

void PerlinMakeCave(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, double scaleX, double scaleY, double low,
                    double high, int32_t top, int32_t fadeIn, int32_t bottom, int32_t fadeOut)
{
    Attached(b).PerlinMakeCave(x, y, w, h, scaleX, scaleY, low, high, top, fadeIn, bottom, fadeOut);
}
void PerlinMakeCaveHorizontal(Buffer& b, int32_t centerX, int32_t centerY, int32_t width, int32_t topOffset, double f1,
                              double p1, int32_t o1, double a1, double f2, double p2, int32_t o2, double a2, double f3,
                              double p3, int32_t o3, double a3)
{
    // Scripts pass twelve flat numbers, and each run of four becomes one band, in the order given.
    // Swapping two arguments within a run still compiles wherever their types convert, so keep the
    // order of the parameters and these braces in step.
    const GeneratorNS::CaveBand bands[3] = {{f1, p1, o1, a1}, {f2, p2, o2, a2}, {f3, p3, o3, a3}};
    Attached(b).PerlinMakeCaveHorizontal(centerX, centerY, width, topOffset, bands);
}
void MakeCaveRandomDirection(Buffer& b, int32_t x, int32_t y) { Attached(b).MakeCaveRandomDirection(x, y); }
bool GenerateLake(Buffer& b, int32_t x, int32_t y, int32_t liquidId, Opt<int32_t, 1000> maxUnits)
{
    // The liquid id is checked before any generation starts, so a bad id leaves the chunk
    // untouched. A script that omits maxUnits gets 1000.
    const int32_t liquid = Attached(b).CheckLiquidId(liquidId);
    return b.GenerateLake(x, y, liquid, maxUnits);
}
void AddBlockRandomOval(Buffer& b, int32_t blockId, int32_t x, int32_t y, int32_t w, int32_t h,
                        Opt<bool, 1> replaceTiles, Opt<bool, 1> replaceLiquids, Opt<bool, 1> fillEmpty,
                        Opt<bool> replaceWalls, Opt<bool> fillEmptyWalls)
{
    // The block id comes first here, before the position, unlike in SetTile. Of the five optional
    // switches the first three default to true and the two for walls to false, so by default walls
    // are left out.
    const uint32_t block = Attached(b).CheckBlockId(blockId);
    b.AddBlockRandomOval(block, x, y, w, h, replaceTiles, replaceLiquids, fillEmpty, replaceWalls, fillEmptyWalls);
}
bool GenerateLargeMushroom(Buffer& b, int32_t x, int32_t y, int32_t capBlockId, int32_t stemWallId)
{
    // Called just for its check. It comes first, so with no chunk attached this raises an error
    // even for a position outside the chunk, where GenerateTree would return false.
    Attached(b);
    // Ids below 1 are a quiet false and have to be caught before CheckBlockId. The stem is a wall,
    // but its id goes through the same block check, as it does in SetWall.
    if (!Buffer::InChunk(x, y) || capBlockId < 1 || stemWallId < 1) return false;
    return b.GenerateLargeMushroom(x, y, b.CheckBlockId(capBlockId), b.CheckBlockId(stemWallId));
}
void CreateAllPlaceableByBiomeType(Buffer& b, int32_t x, int32_t y, int32_t w, int32_t h, int32_t biomeType,
                                   Opt<int32_t> boundary)
{
    Attached(b).CreateAllPlaceableByBiomeType(x, y, w, h, biomeType, boundary);
}

void SetBiomeIDFromMatrixByBiomeType(lua_State* L, Buffer& b, int32_t type, LuaValue matrix)
{
    // The matrix is square, with two more entries per side than the chunk has sections. If a side
    // had 8 sections, this would be 10 times 10, or 100. It is an upper limit: further entries are
    // ignored, and a shorter table gives a shorter list.
    constexpr size_t kEntries = (WorldNS::SECTIONS_PER_SIDE + 2) * (WorldNS::SECTIONS_PER_SIDE + 2);
    bool notTable = false;
    // The matrix is read as one flat list. A table of row tables would not work, since each row is
    // not a number and would count as 0.
    const std::vector<double> values = NumberList(L, matrix.index, kEntries, &notTable);
    if (notTable) throw std::runtime_error("SetBiomeIDFromMatrixByBiomeType: the matrix is not a table");
    std::vector<int32_t> ids;
    ids.reserve(values.size());
    // Goes through DoubleToInt because the list can hold NaN, and a plain C++ cast of NaN to an
    // integer is undefined.
    for (double v : values) ids.push_back(BufferCode::DoubleToInt(v));
    Attached(b).SetBiomeIDFromMatrixByBiomeType(type, ids);
}
int32_t AddBoundaryArray(lua_State* L, Buffer& b, LuaValue array)
{
    // The notTable flag is not asked for, so a value that is not a table adds an empty array
    // instead of raising an error. Elements past UNITS are ignored.
    return b.AddBoundaryArray(NumberList(L, array.index, Buffer::UNITS));
}
void UpdateBoundaryArray(lua_State* L, Buffer& b, int32_t number, LuaValue array)
{
    bool notTable = false;
    const std::vector<double> values = NumberList(L, array.index, Buffer::UNITS, &notTable);
    // A value that is not a table leaves the stored array as it was. An empty table is different:
    // it goes on to the update with an empty list.
    if (notTable) {
        b.BoundaryArray(number); // the number is still checked
        return;
    }
    b.UpdateBoundaryArray(number, values);
}
Pushed GetRandomAreas(lua_State* L, Buffer& b, int32_t key, const GenArea& area, int32_t minW, int32_t maxW,
                      int32_t minH, int32_t maxH, double density)
{
    // Does not go through Attached, so scripts can ask for areas while no chunk is being
    // generated.
    const std::vector<GenArea> areas = b.GetRandomAreas(key, area, minW, maxW, minH, maxH, density);
    lua_createtable(L, static_cast<int>(areas.size()), 0);
    int i = 0;
    for (const GenArea& a : areas) {
        // Pushes a copy, because the vector is gone when this function returns while the script
        // may keep the area.
        PushValue(L, GenArea(a));
        lua_rawseti(L, -2, ++i);
    }
    return Pushed{1};
}

// Building requests: an id naming no building is a Lua error; tries below 1 queue nothing.
void CreateBuilding(Buffer& b, int32_t id, int32_t x, int32_t y, int32_t tries)
{
    // Without an area from the script a default-made GenArea is passed on. The position and the
    // number of tries are handled as in the longer form.
    Attached(b).CreateBuilding(id, x, y, GenArea(), tries);
}
void CreateBuildingIn(Buffer& b, int32_t id, int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t aw, int32_t ah,
                      int32_t tries)
{
    Attached(b).CreateBuilding(id, x, y, GenArea{ax, ay, aw, ah}, tries);
}
void ApplyBuildings(Buffer& b) { Attached(b).ApplyBuildings(); }

const MemberList& BufferMembers()
{
    // A wrapper is invisible to scripts until it has a row here. The rows marked Pure are ones
    // whose wrappers do not go through Attached, so check that before marking another.
    // CreateBuilding appears twice under one name, with four numbers or with eight, the longer
    // form adding an area.
    static const MemberList rows{
        Pure(Method<&GetUnit>("GetUnit", "GetUnit")),
        Method<&SetBiomeArea>("SetBiomeArea", "SetBiomeArea"),
        Method<&SetBiomeIDAreaByBiomeType>("SetBiomeIDAreaByBiomeType", "SetBiomeIDAreaByBiomeType"),
        Method<&ClearFront>("ClearFront", "ClearFront"),
        Method<&ClearFrontArea>("ClearFrontArea", "ClearFrontArea"),
        Method<&ClearWall>("ClearWall", "ClearWall"),
        Method<&ClearWallArea>("ClearWallArea", "ClearWallArea"),
        Method<&ClearFrontAndWall>("ClearFrontAndWall", "ClearFrontAndWall"),
        Method<&ClearFrontAndWallArea>("ClearFrontAndWallArea", "ClearFrontAndWallArea"),
        Method<&ClearLiquid>("ClearLiquid", "ClearLiquid"),
        Method<&ClearLiquidArea>("ClearLiquidArea", "ClearLiquidArea"),
        Method<&SetTile>("SetTile", "SetTile"),
        Method<&SetTileArea>("SetTileArea", "SetTileArea"),
        Method<&SetTileAreaByCondition>("SetTileAreaByCondition", "SetTileAreaByCondition"),
        Method<&SetWall>("SetWall", "SetWall"),
        Method<&SetWallArea>("SetWallArea", "SetWallArea"),
        Method<&SetWallAreaByCondition>("SetWallAreaByCondition", "SetWallAreaByCondition"),
        Method<&SetLiquid>("SetLiquid", "SetLiquid"),
        Method<&SetLiquidArea>("SetLiquidArea", "SetLiquidArea"),
        Method<&SetLiquidAreaByCondition>("SetLiquidAreaByCondition", "SetLiquidAreaByCondition"),
        Method<&IsAreaHasSolid>("IsAreaHasSolid", "IsAreaHasSolid"),
        Method<&GetAllFloors>("GetAllFloors", "GetAllFloors"),
        Pure(Method<&GetMask>("GetMask", "GetMask")),
        Pure(Method<&GetSample>("GetSample", "GetSample")),
        Pure(Method<&ClearSample>("ClearSample", "ClearSample")),
        Pure(Method<&ClearMask>("ClearMask", "ClearMask")),
        Method<&ApplySampleByMask>("ApplySampleByMask", "ApplySampleByMask"),
        Method<&HasAreaSameSampleByMask>("HasAreaSameSampleByMask", "HasAreaSameSampleByMask"),
        Method<&ApplySampleByMaskByCondition>("ApplySampleByMaskByCondition", "ApplySampleByMaskByCondition"),
        // The generation passes.
        Method<&PushAllSubBlocks>("PushAllSubBlocks", "PushAllSubBlocks"),
        Pure(Method<&GetCode>("GetCode", "GetCode")),
        Method<&RunCodeArea>("RunCodeArea", "RunCodeArea"),
        Method<&SettleAllElementByBiomes>("SettleAllElementByBiomes", "SettleAllElementByBiomes"),
        Method<&GenerateTree>("GenerateTree", "GenerateTree"),
        // Biomes from a section matrix, boundary arrays and random areas.
        Method<&SetBiomeIDFromMatrixByBiomeType>("SetBiomeIDFromMatrixByBiomeType", "SetBiomeIDFromMatrixByBiomeType"),
        Method<&AddBoundaryArray>("AddBoundaryArray", "AddBoundaryArray"),
        Method<&UpdateBoundaryArray>("UpdateBoundaryArray", "UpdateBoundaryArray"),
        Method<&GetRandomAreas>("GetRandomAreas", "GetRandomAreas"),
        // Caves, lakes, ovals, mushrooms and decorations.
        Method<&PerlinMakeCave>("PerlinMakeCave", "PerlinMakeCave"),
        Method<&PerlinMakeCaveHorizontal>("PerlinMakeCaveHorizontal", "PerlinMakeCaveHorizontal"),
        Method<&MakeCaveRandomDirection>("MakeCaveRandomDirection", "MakeCaveRandomDirection"),
        Method<&GenerateLake>("GenerateLake", "GenerateLake"),
        Method<&AddBlockRandomOval>("AddBlockRandomOval", "AddBlockRandomOval"),
        Method<&GenerateLargeMushroom>("GenerateLargeMushroom", "GenerateLargeMushroom"),
        Method<&CreateAllPlaceableByBiomeType>("CreateAllPlaceableByBiomeType", "CreateAllPlaceableByBiomeType"),
        // Buildings.
        Method<&CreateBuilding>("CreateBuilding", "CreateBuilding"),
        Method<&CreateBuildingIn>("CreateBuilding", "CreateBuilding"),
        Method<&ApplyBuildings>("ApplyBuildings", "ApplyBuildings"),
    };
    return rows;
}

} // namespace

const MemberList& WorldGenAreaDotNew()
{
    // Both rows are named new and differ in their arguments: none, or the four numbers of an area.
    static const MemberList rows{Pure(Static<&NewArea>("new")), Pure(Static<&NewAreaOf>("new"))};
    return rows;
}

void RegisterWorldGenClasses(lua_State* L)
{
    // The second name is the type name and must match an entry of kWorldGenClassTypes, so a new
    // class needs both. The null collector means Lua does not free the object: scripts just refer
    // to a noise that C++ owns, and its rows offer no constructor.
    RegisterClass(L, "WorldGenNoise", "Noise", "", nullptr, &NoiseMembers());
    RegisterClass(L, "WorldGenCode", "WorldGenCode", "", nullptr, &CodeMembers());
    // Configurations, positions and areas are handed to scripts as values, so these three classes
    // get a collector to release them when Lua drops them. The classes handed out by reference
    // must not have one, or Lua would free memory that belongs to the buffer.
    RegisterClass(L, "WorldGenCodeConfig", "WorldGenCodeConfig", "", ValueCollector<BufferCode::Config>(),
                  &ConfigMembers());
    RegisterClass(L, "WorldGenChunkBufferElement", "WorldGenChunkBufferElement", "", nullptr, &ElementMembers());
    RegisterClass(L, "WorldGenChunkBufferElementMask", "WorldGenChunkBufferElementMask", "", nullptr, &MaskMembers());
    // Positions have a collector but no constructor row: scripts receive them as the copies
    // GetAllFloors pushes.
    RegisterClass(L, "MapPos", "MapPos", "", ValueCollector<WorldNS::MapPos>(), &MapPosMembers());
    RegisterClass(L, "WorldGenChunkBuffer", "WorldGenChunkBuffer", "", nullptr, &BufferMembers());
    RegisterClass(L, "WorldGenArea", "WorldGenArea", "", ValueCollector<GenArea>(), &AreaMembers());
}
