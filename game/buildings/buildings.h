#pragma once
// Buildings: prefabricated structures that world generation stamps into new chunks. A building
// is drawn as part images whose colours stand for lists of generation commands; pipe-coloured
// pixels on a part's edges are links, where placement attaches the next part.
//
// Mods define buildings in "data\buildings.json" and the "buildings" object folder; the records
// are read once while loading (names in the register phase, definitions and part images in the
// initialize phase) and are read-only afterwards, by the chunk thread without locks.
//
// Part images are checked where they are read: an image larger than a chunk (plus its link
// border), or whose base image holds no pixel that counts for the part's box, is refused with an
// error naming the building, the part and the image, so that placement never meets a part
// without a size.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "content/contentstore.h"
#include "utils/kvjson.h"

class Mod;

namespace BuildingNS {

enum CommandType : int32_t {
    BC_NO_OP,
    BC_CLEAR,
    BC_CLEAR_LAKE,
    BC_CLEAR_FRONT,
    BC_CLEAR_FURNITURE,
    BC_CLEAR_BACK,
    BC_CLEAR_LIQUID,
    BC_PLACE_TILE,
    BC_PLACE_FURNITURE,
    BC_PLACE_CHEST,
    BC_PLACE_SHOOTER,
    BC_PLACE_BACK,
    BC_PLACE_LIQUID,
    BC_PLACE_WIRE,
    BC_PLACE_FIRE,
    BC_CAVER_START,
    BC_CAVER_END,
    COMMAND_TYPE_COUNT
};

enum CheckType : int32_t {
    NO_CHECK,
    IS_X_GREATER_OR_EQUAL_TO,
    IS_CENTER_X_GREATER_OR_EQUAL_TO,
    IS_X_LESS_OR_EQUAL_TO,
    IS_CENTER_X_LESS_OR_EQUAL_TO,
    IS_Y_GREATER_OR_EQUAL_TO,
    IS_CENTER_Y_GREATER_OR_EQUAL_TO,
    IS_Y_LESS_OR_EQUAL_TO,
    IS_CENTER_Y_LESS_OR_EQUAL_TO,
    CHECK_TYPE_COUNT
};

enum PartType : int32_t { PT_NORMAL, PT_START, PT_END, PT_MASK, PART_TYPE_COUNT };

// Sides of a part, in the order of Part::links.
enum Side : int32_t { TOP, BOTTOM, LEFT, RIGHT, SIDE_COUNT };

// The names of the enumerations as definitions write them.
extern const char* const kCommandTypeNames[COMMAND_TYPE_COUNT];
extern const char* const kCheckTypeNames[CHECK_TYPE_COUNT];
extern const char* const kPartTypeNames[PART_TYPE_COUNT];

struct Command {
    int32_t type = BC_NO_OP;
    int32_t id = 0;
    int32_t value = 0;
    int32_t extra = 0;
};

struct CommandColor {
    // a << 24 | b << 16 | g << 8 | r: the value of a decoded pixel of that colour.
    uint32_t color = 0;
    std::vector<Command> commands;
    // Marks link pixels; its commands never run.
    bool pipe = false;
};

struct Check {
    int32_t kind = NO_CHECK;
    // Only the first value takes part in a test.
    int32_t values[4] = {};
};

struct Restraint {
    std::vector<Check> checks;
};

struct CaverData {
    int32_t step = 1;
    std::vector<double> angles; // degrees
    std::vector<int32_t> removeFrontBlockIds;
    std::vector<int32_t> keepDigBlockIds;
};

// A block-entity format: the format text and data offered to the mods' format hook.
struct BEFormat {
    std::string formatId;
    Kelvane::Json data;
};

struct RareItem {
    int32_t itemId = 0;
    int32_t min = 0;
    int32_t span = 1; // max - min + 1
};
struct NormalItem {
    std::vector<int32_t> itemIds;
    double rate = 0.0;
    int32_t min = 0;
    int32_t span = 1;
};
struct Reward {
    std::vector<RareItem> rares;
    std::vector<NormalItem> normals;
    int32_t rareGenCount = 0;
};

// ---- image runs ----------------------------------------------------------------------------------

// The pixels (x, y) .. (x, y + length - 1), all of one colour.
struct Run {
    int32_t x = 0;
    int32_t y = 0;
    int32_t length = 0;
    bool operator==(const Run& o) const { return x == o.x && y == o.y && length == o.length; }
};
struct ColorRuns {
    uint32_t color = 0;
    int32_t firstRun = 0;
    int32_t runCount = 0;
    bool operator==(const ColorRuns& o) const
    {
        return color == o.color && firstRun == o.firstRun && runCount == o.runCount;
    }
};
// An image as vertical runs, grouped by colour in order of first appearance (column-major scan).
struct ImageRuns {
    std::vector<ColorRuns> colors;
    std::vector<Run> runs;
};

// ---- parts -----------------------------------------------------------------------------------------

struct ColorGroup {
    int32_t colorIndex = 0; // into Building::commandColors
    int32_t firstRun = 0;
    int32_t runCount = 0;
};
struct Link {
    // The link group's index once the groups are built (while reading: the pipe's colour index).
    int32_t group = 0;
    int32_t x = 0;
    int32_t y = 0;
};
struct LayerPixel {
    int32_t colorIndex = -1; // -1: a colour without a command colour (nothing runs)
    int32_t x = 0;
    int32_t y = 0;
};
struct LinkTarget {
    int32_t part = 0;
    int32_t side = 0;
    int32_t link = 0;
};
struct LinkGroup {
    std::vector<LinkTarget> targets;
    int32_t side = 0;
    int32_t colorIndex = 0;
};

struct Part {
    std::vector<std::vector<LayerPixel>> layers;
    std::vector<ColorGroup> colorGroups;
    std::vector<Run> runs; // box coordinates
    std::vector<int32_t> unlinkParts;
    std::vector<Link> links[SIDE_COUNT];
    int32_t minX = 0, minY = 0;
    int32_t width = 0, height = 0;
    int32_t weight = 0;
    int32_t type = PT_NORMAL;
    int32_t hotX = 0, hotY = 0;
    int32_t restraint = -1;
    // PT_MASK parts: the command-colour index of every box cell (x * height + y), or -1.
    std::vector<int32_t> mask;
};

struct Building {
    std::vector<Part> parts;
    std::vector<CommandColor> commandColors;
    std::vector<LinkGroup> linkGroups;
    std::vector<int32_t> startParts;
    std::vector<int32_t> endParts;
    std::vector<int32_t> maskParts;
    std::vector<Reward> rewards;
    std::vector<Restraint> restraints;
    std::vector<Check> mainChecks;
    uint32_t noOpColor = 0;
    uint32_t emptyColor = 0;
    int32_t maxGenPartCount = 0;
    int32_t limitSize = 0;
    bool noGenSubBiome = false;
    std::vector<CaverData> cavers;
    std::vector<BEFormat> blockEntityFormats;
    // Not part of the definition: the name, for errors of generation.
    std::string name;

    // Whether a colour's commands run: neither the no-op nor the empty colour, not a pipe.
    bool Counts(int32_t colorIndex) const;
};

// ---- decoded part images -----------------------------------------------------------------------------

// The decoded part images of one mod while its buildings are read: run lists in their stored form
// under "outputs\buildings\<mod>_<building>_<image>.bin".
class PartBundle {
public:
    bool Has(const std::string& key) const { return m_files.count(key) != 0; }
    void Add(const std::string& key, std::string bytes) { m_files[key] = std::move(bytes); }
    // The stored bytes; a key not held throws "Cannot read file, file path is not exist: <key>".
    const std::string& Get(const std::string& key) const;
    size_t Count() const { return m_files.size(); }

private:
    std::map<std::string, std::string> m_files;
};

// The widest and tallest part image read: a chunk's side and a link pixel either side. A larger
// image could never be placed, and its pixels are allocated before anything else is known.
constexpr uint32_t MAX_PART_IMAGE_SIDE = 1026;

// Scans an RGBA image (width * height pixels, 4 bytes each, rows from the top).
ImageRuns DecodeImageRuns(const uint8_t* rgba, uint32_t width, uint32_t height);
std::string WriteImageRuns(const ImageRuns& runs);
// The stored form back; a form shorter than its counts, with negative counts or with runs that
// name a range outside the run list throws std::runtime_error.
ImageRuns ReadImageRuns(const std::string& bytes);
std::string GetPartImageKey(const std::string& modId, const std::string& building, const std::string& image);

// Decodes the PNG bytes of one part image into the bundle under key. A PNG that does not decode
// or is larger than MAX_PART_IMAGE_SIDE throws std::runtime_error naming the image.
void DecodePartImage(PartBundle& bundle, const std::string& key, const std::string& png, const std::string& imagePath);

// The part images of one definition: every element of every "image" array of its parts, read
// from the mod (readFile gives the bytes of a path below the mod's folder) and decoded into the
// bundle once per key.
void DecodeBuildingImages(PartBundle& bundle, const std::string& modId, const std::string& building,
                          const Kelvane::Json& definition, const std::string& folder, bool fromFolder,
                          const std::function<std::string(const std::string& path)>& readFile);

// ---- the registry ----------------------------------------------------------------------------------

class Registry : public ContentStore {
public:
    Registry();
    ~Registry() override;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The mod loader's phases: names of "data\buildings.json" and the "buildings" container;
    // then their definitions with the part images decoded for the call.
    void Register(Mod& mod);
    void Initialize(Mod& mod);

    // One definition into the record of id; images are read from the bundle under keys of modId.
    void ParseBuilding(int32_t id, const std::string& name, const Kelvane::Json& definition, const PartBundle& bundle,
                       const std::string& modId);
    void Resize(int count);

    int Count() const { return static_cast<int>(m_buildings.size()); }
    // The record of an id; outside the list std::out_of_range.
    const Building& Get(int32_t id) const;
    Building& Get(int32_t id);
    // 0 for an id that names no building.
    int32_t LimitSize(int32_t id) const;

private:
    std::vector<Building> m_buildings;
};

// What one building's parts may hold in all, counted in runs, mask cells and layer pixels: a
// definition naming one large image in many parts or layers would otherwise multiply it without
// bound.
constexpr size_t MAX_BUILDING_CELLS = size_t(1) << 23;

// The base image and further images of a part (the parse's third pass): box, runs, colour groups,
// links, mask; then a layer. budget is what the building may still hold (MAX_BUILDING_CELLS at its
// start); more throws, naming where.
void ReadBaseImage(Building& building, Part& part, const ImageRuns& image, const std::string& where, size_t& budget);
void ReadLayerImage(const Building& building, Part& part, const ImageRuns& image, const std::string& where,
                    size_t& budget);
void BuildLinkGroups(Building& building);

} // namespace BuildingNS

// The registry while the game's content stores exist, else null.
extern BuildingNS::Registry* g_buildingRegistry;
