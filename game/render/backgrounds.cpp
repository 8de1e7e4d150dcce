/*
 * Turns each mod's background file into picture locations, and reads the alpha channel of the
 * background pictures so that drawing can skip transparent rows and leave opaque ones unblended.
 * Register runs first: it enters the names and sizes the tables from the name count. Initialize
 * then looks each name up again and fills the entries at its id. While it runs, the shared
 * g_textureLoadContext holds the mod's path, which the helpers use to find the files. Lookups by
 * id fall back to an empty value, so callers need no range check.
 */
#include "render/backgrounds.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/contentkinds.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/textureloadcontext.h"
#include "graphics/image.h"
#include "graphics/graphicsdevice.h"
#include "utils/kvjson.h"

using Kelvane::Json;

BgpNS::BackgroundRegistry* g_backgroundRegistry = nullptr;

namespace BgpNS {

namespace {

// Background pictures load at scale 1 and are drawn at twice their size; stars, the sun and the
// moon load at scale 2.
constexpr int PICTURE_SCALE = 1;
constexpr int SKY_BODY_SCALE = 2;

Kelvane::TextureLocation EmptyLocation() { return Kelvane::TextureLocation(); }

std::string PictureName(const Json& value, const char* key)
{
    if (!value.IsString())
        throw std::runtime_error(Kelvane::IString("\"%s\" names a picture by a string, not %s\n", key, value.Dump().c_str()).Str());
    return value.ToString();
}

void LoadPicture(Kelvane::TextureLocation& location, const Json& value, const char* key, int scale)
{
    ContentFiles::LoadTexture(location, Kelvane::IString(PictureName(value, key)), scale);
}

// The rows of a background's picture, read from its file, and its pixels into keep when given. A
// picture that does not decode keeps every row blended; its texture's own load reports the fault.
PictureRows RowsOfPicture(const Json& value, const char* key, std::shared_ptr<const Kelvane::ImageInfo>* keep)
{
    // Without a device, or when the context skips textures, the default rows stand: opaqueTop is
    // INT32_MAX, so no row counts as opaque.
    if (!Kelvane::g_pGraphicsDevice || g_textureLoadContext.skip) return PictureRows();
    const Kelvane::IString path = g_textureLoadContext.AssetPath(Kelvane::IString(PictureName(value, key)));
    if (path.Empty()) return PictureRows();
    try {
        auto image = std::make_shared<Kelvane::ImageInfo>(Kelvane::Image::LoadPNGFromAsset(path, false));
        PictureRows rows = PictureRows::Of(*image);
        // The image is handed over only after its rows were taken, since the move leaves the local
        // pointer null.
        if (keep) *keep = std::move(image);
        return rows;
    } catch (const std::exception&) {
        return PictureRows();
    }
}

} // namespace

// Scans the picture twice: by whole rows from the bottom up, then column by column for the strips.
// With four rows that are, from the top, transparent, mixed, opaque and opaque, visibleTop ends at
// 1 and opaqueTop at 2.
PictureRows PictureRows::Of(const Kelvane::ImageInfo& image)
{
    PictureRows rows;
    // The scans read a fourth byte per pixel without further checks, so other layouts and short
    // buffers leave here with height 0. The product is taken in 64 bits so that large sizes don't
    // wrap.
    if (image.channelCount != 4 || image.width == 0 || image.height == 0 ||
        static_cast<uint64_t>(image.data.Count()) < uint64_t(image.width) * image.height * 4)
        return rows;
    const auto alphaRange = [&image](unsigned y, uint8_t& low, uint8_t& high) {
        low = 255;
        high = 0;
        for (unsigned x = 0; x < image.width; ++x) {
            const uint8_t a = static_cast<uint8_t>(image.data[static_cast<int>((y * image.width + x) * 4 + 3)]);
            low = std::min(low, a);
            high = std::max(high, a);
        }
    };
    const int32_t h = static_cast<int32_t>(image.height);
    rows.height = h;
    rows.visibleTop = h;
    rows.opaqueTop = h;
    // Once a row holds any pixel below 255 this stays false, so an opaque row higher up can't move
    // opaqueTop past a blended one.
    bool opaqueBelow = true;
    for (int32_t y = h - 1; y >= 0; --y) {
        uint8_t low, high;
        alphaRange(static_cast<unsigned>(y), low, high);
        opaqueBelow = opaqueBelow && low == 255;
        if (opaqueBelow) rows.opaqueTop = y;
        if (high != 0) rows.visibleTop = y;
    }
    const auto alpha = [&image](unsigned x, int32_t y) {
        return static_cast<uint8_t>(image.data[static_cast<int>((static_cast<unsigned>(y) * image.width + x) * 4 + 3)]);
    };
    const unsigned strip = static_cast<unsigned>(PictureRows::STRIP);
    // Rounds up: 130 columns give (130 + 63) / 64 = 3 strips, the last one 2 columns wide.
    const size_t strips = (image.width + strip - 1) / strip;
    // The starting values are the neutral ones for the min and max below: h for the first visible
    // row, 0 for the opaque one.
    rows.stripVisibleTop.assign(strips, h);
    rows.stripOpaqueTop.assign(strips, 0);
    for (unsigned x = 0; x < image.width; ++x) {
        // A wholly transparent column ends with both at h, a wholly opaque one with both at 0.
        int32_t visible = 0, opaque = h;
        while (visible < h && alpha(x, visible) == 0) ++visible;
        while (opaque > 0 && alpha(x, opaque - 1) == 255) --opaque;
        int32_t& stripVisible = rows.stripVisibleTop[x / strip];
        int32_t& stripOpaque = rows.stripOpaqueTop[x / strip];
        // The strip takes its most cautious column: columns with (visible 1, opaque 2) and
        // (visible 0, opaque 3) give 0 and 3, so no visible pixel is skipped and no translucent
        // one is drawn as opaque.
        stripVisible = std::min(stripVisible, visible);
        stripOpaque = std::max(stripOpaque, opaque);
    }
    return rows;
}

BackgroundRegistry::BackgroundRegistry() : backgrounds(1), backgroundRows(1) { g_backgroundRegistry = this; }

BackgroundRegistry::~BackgroundRegistry()
{
    // A registry built later may have taken the pointer over; it is cleared only while it still
    // names this one.
    if (g_backgroundRegistry == this) g_backgroundRegistry = nullptr;
}

void BackgroundRegistry::ResizeBackgrounds(int count)
{
    // Entry 0 remains even for a count of 0 or less. backgroundPixels is left alone here and grows
    // in Initialize.
    backgrounds.resize(count < 1 ? 1 : static_cast<size_t>(count));
    backgroundRows.resize(backgrounds.size());
}

const Kelvane::TextureLocation& BackgroundRegistry::Background(int id) const
{
    // Static, so the returned reference outlives the call. A reference to a table entry, by
    // contrast, lasts only until the table is resized or cleared.
    static const Kelvane::TextureLocation empty;
    return id > 0 && static_cast<size_t>(id) < backgrounds.size() ? backgrounds[static_cast<size_t>(id)] : empty;
}

const PictureRows& BackgroundRegistry::Rows(int id) const
{
    static const PictureRows unknown;
    return id > 0 && static_cast<size_t>(id) < backgroundRows.size() ? backgroundRows[static_cast<size_t>(id)] : unknown;
}

std::shared_ptr<const Kelvane::ImageInfo> BackgroundRegistry::Pixels(int id) const
{
    return id > 0 && static_cast<size_t>(id) < backgroundPixels.size() ? backgroundPixels[static_cast<size_t>(id)] : nullptr;
}

void BackgroundRegistry::Register(Mod& mod)
{
    try {
        const Json file = ReadModDataFileStrict(mod, FILE);
        if (file.IsNull()) return;
        if (!file.IsObject()) throw std::runtime_error("The file holds no object.\n");
        NameIdMapper& names = mod.registries[ModKind::BACKGROUND];
        for (const char* list : {"walls", "backgrounds"}) {
            for (const Json& object : file.Get(list).Elements())
                for (const Json::Member& member : object.Members()) names.Register(member.first);
        }
        // One more than the names, because ids start at 1 and entry 0 stays empty.
        ResizeBackgrounds(names.Count() + 1);
    } catch (const std::exception& e) {
        ThrowReaderError(FILE, "Register", e);
    }
}

void BackgroundRegistry::Initialize(Mod& mod)
{
    try {
        const Json file = ReadModDataFileStrict(mod, FILE);
        if (!file.IsObject()) return;
        // Must be set before the first picture is loaded, and is emptied again on both the normal
        // and the failing way out.
        g_textureLoadContext.Set(mod.modPath, "textures/");
        const NameIdMapper& names = mod.registries[ModKind::BACKGROUND];
        for (const char* list : {"backgrounds", "walls"}) {
            for (const Json& object : file.Get(list).Elements()) {
                for (const Json::Member& member : object.Members()) {
                    const int id = names.GetID(member.first);
                    // Checked before the id is used as an index, as the writes below have no
                    // bounds check of their own.
                    if (id <= 0 || static_cast<size_t>(id) >= backgrounds.size())
                        throw std::runtime_error(
                            Kelvane::IString("The background \"%s\" has no id.\n", member.first.c_str()).Str());
                    LoadPicture(backgrounds[static_cast<size_t>(id)], member.second, member.first.c_str(), PICTURE_SCALE);
                    backgroundRows.resize(backgrounds.size());
                    // Brings the pixel table up to size, which Register does not do; once the
                    // sizes agree, further passes change nothing.
                    backgroundPixels.resize(backgrounds.size());
                    // Parallax layers and bands are tinted by the sky; walls are not.
                    const bool tinted = std::string(list) == "backgrounds";
                    backgroundRows[static_cast<size_t>(id)] = RowsOfPicture(
                        member.second, member.first.c_str(), tinted ? &backgroundPixels[static_cast<size_t>(id)] : nullptr);
                }
            }
        }
        const struct {
            const char* key;
            std::vector<Kelvane::TextureLocation>* list;
            int scale;
        } lists[] = {{"smallClouds", &smallClouds, PICTURE_SCALE},
                     {"largeClouds", &largeClouds, PICTURE_SCALE},
                     {"stars", &stars, SKY_BODY_SCALE}};
        for (const auto& list : lists) {
            for (const Json& name : file.Get(list.key).Elements()) {
                Kelvane::TextureLocation location;
                LoadPicture(location, name, list.key, list.scale);
                // Appended, so the pictures of several mods add up in the order the mods are
                // initialized.
                list.list->push_back(location);
            }
        }
        // A file without this member leaves the sun an earlier mod set; one that has it loads over
        // that.
        if (const Json* value = file.TryGetMember("sun")) LoadPicture(sun, *value, "sun", SKY_BODY_SCALE);
        if (const Json* value = file.TryGetMember("moon")) LoadPicture(moon, *value, "moon", SKY_BODY_SCALE);
        g_textureLoadContext.Set("", "");
    } catch (const std::exception& e) {
        g_textureLoadContext.Set("", "");
        ThrowReaderError(FILE, "Initialize", e);
    }
}

void BackgroundRegistry::Clear()
{
    backgrounds.assign(1, EmptyLocation());
    backgroundRows.assign(1, PictureRows());
    // Emptied altogether, unlike the two tables above: Pixels checks against this table's own size
    // and gives null.
    backgroundPixels.clear();
    smallClouds.clear();
    largeClouds.clear();
    stars.clear();
}

} // namespace BgpNS
