#include "render/backgrounds.h"

#include <exception>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/contentkinds.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/textureloadcontext.h"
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

} // namespace

BackgroundRegistry::BackgroundRegistry() : backgrounds(1) { g_backgroundRegistry = this; }

BackgroundRegistry::~BackgroundRegistry()
{
    if (g_backgroundRegistry == this) g_backgroundRegistry = nullptr;
}

void BackgroundRegistry::ResizeBackgrounds(int count) { backgrounds.resize(count < 1 ? 1 : static_cast<size_t>(count)); }

const Kelvane::TextureLocation& BackgroundRegistry::Background(int id) const
{
    static const Kelvane::TextureLocation empty;
    return id > 0 && static_cast<size_t>(id) < backgrounds.size() ? backgrounds[static_cast<size_t>(id)] : empty;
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
        g_textureLoadContext.Set(mod.modPath, "textures/");
        const NameIdMapper& names = mod.registries[ModKind::BACKGROUND];
        for (const char* list : {"backgrounds", "walls"}) {
            for (const Json& object : file.Get(list).Elements()) {
                for (const Json::Member& member : object.Members()) {
                    const int id = names.GetID(member.first);
                    if (id <= 0 || static_cast<size_t>(id) >= backgrounds.size())
                        throw std::runtime_error(
                            Kelvane::IString("The background \"%s\" has no id.\n", member.first.c_str()).Str());
                    LoadPicture(backgrounds[static_cast<size_t>(id)], member.second, member.first.c_str(), PICTURE_SCALE);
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
                list.list->push_back(location);
            }
        }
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
    smallClouds.clear();
    largeClouds.clear();
    stars.clear();
}

} // namespace BgpNS
