/*
 * Reads the weather kinds from JSON into a table of records indexed by kind id, and holds the one
 * table the game uses. Load fetches the text and passes it to LoadFromText, which maps member
 * names to kind ids, binds behaviour names to AIClient methods through LookupWeatherElementAI, and
 * then checks that rain, snow and flame can spawn. The free functions at the end set and clear the
 * owned registry together with the global pointer to it, so that pointer is null until a load has
 * succeeded.
 */
#include "weather/weatherregistry.h"

#include <memory>
#include <stdexcept>

#include "content/enumnametables.h"
#include "content/jsonids.h"
#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "weather/weatherclient.h"

WeatherElementRegistry* g_weatherElementRegistry = nullptr;

namespace {

struct NamedWeatherAI {
    const char* name;
    WeatherElementAI ai;
};

const NamedWeatherAI kWeatherElementAIs[] = {
    {"Rain_AI", &WeatherElementNS::AIClient::Rain_AI},
    {"Snow_AI", &WeatherElementNS::AIClient::Snow_AI},
    {"Flame_AI", &WeatherElementNS::AIClient::Flame_AI},
};
// WeatherElementAINames hands out this list while lookups go through the table above, so a
// behaviour added to one must be added to the other.
const char* const kWeatherElementAINames[] = {"Rain_AI", "Snow_AI", "Flame_AI"};
struct SpawnedWeatherKind {
    int32_t kind;
    const char* name;
};
const SpawnedWeatherKind kSpawnedKinds[] = {{WeatherElementNS::KIND_RAIN, "rain"},
                                            {WeatherElementNS::KIND_SNOW, "snow"},
                                            {WeatherElementNS::KIND_FLAME, "flame"}};

std::unique_ptr<WeatherElementRegistry> g_ownedWeatherElements;

// Restores the texture context however the load ends.
struct WeatherTextureScope {
    WeatherTextureScope() { g_textureLoadContext.Set("assets", "textures/"); }
    ~WeatherTextureScope() { g_textureLoadContext.Set("", ""); }
};

} // namespace

void LookupWeatherElementAI(WeatherElementAI& out, const std::string& name)
{
    for (const NamedWeatherAI& row : kWeatherElementAIs)
        if (name == row.name) {
            // The output is written only on an exact match, so it keeps its old value when the
            // name is unknown and the throw below is reached.
            out = row.ai;
            return;
        }
    ThrowMapperKeyError(name);
}

const char* const* WeatherElementAINames(int& count)
{
    count = static_cast<int>(sizeof(kWeatherElementAINames) / sizeof(kWeatherElementAINames[0]));
    return kWeatherElementAINames;
}

void WeatherElementRegistry::Load()
{
    const std::string path = std::string("assets/") + FILE_NAME;
    const std::string text = Kelvane::AssetManager::ReadAsString(Kelvane::IString(path)).Str();
    // An asset store without the file (tools, a store of a test's own) has no weather particles;
    // the weather then spawns none. A file that is there must define every kind.
    if (text.empty()) {
        Kelvane::Log::Warn("No %s in the assets: the weather shows no particles.", FILE_NAME);
        // Returning here also skips the check for missing behaviours in LoadFromText, which an
        // empty table could not pass.
        return;
    }
    // Without a graphics device (a server of its own, tools, tests) the kinds bind their
    // behaviours and no texture is loaded.
    LoadFromText(text, Kelvane::g_pGraphicsDevice != nullptr);
}

void WeatherElementRegistry::LoadFromText(const std::string& text, bool loadTextures)
{
    const Kelvane::Json document = Kelvane::Json::Load(text);
    std::unique_ptr<WeatherTextureScope> scope;
    if (loadTextures) scope = std::make_unique<WeatherTextureScope>();
    if (document.IsArray()) {
        for (const Kelvane::Json& element : document.Elements()) {
            if (!element.IsObject()) continue;
            for (const Kelvane::Json::Member& member : element.Members()) {
                const int32_t kind = EnumNames::WeatherElementKind.Get(member.first);
                // The array access below is unchecked, so ids outside 1 to 9 must stop here; the
                // name is tested even when its value is not an object.
                if (kind <= 0 || kind >= SIZE) ThrowMapperKeyError(member.first);
                const Kelvane::Json& value = member.second;
                if (!value.IsObject()) continue;
                WeatherElementData& record = m_records[static_cast<size_t>(kind)];
                const Kelvane::Json& texture = value["textureData"];
                if (texture.IsString() && loadTextures)
                    g_textureLoadContext.Load(record.texture, Kelvane::IString(texture.ToString()), 2);
                const Kelvane::Json& ai = value["pAI"];
                // When a kind appears more than once, the last "pAI" wins; a member without one
                // keeps the behaviour already bound.
                if (ai.IsString()) LookupWeatherElementAI(record.ai, ai.ToString());
            }
        }
    }
    // Every kind the weather spawns must run something.
    for (const SpawnedWeatherKind& spawned : kSpawnedKinds)
        if (!CanSpawn(spawned.kind))
            throw std::runtime_error(std::string("The weather element \"") + spawned.name + "\" has no \"pAI\" in " +
                                     FILE_NAME + ": rain, snow and flame are each needed by the weather.");
}

void LoadWeatherElementRegistry()
{
    auto registry = std::make_unique<WeatherElementRegistry>();
    registry->Load();
    // Load worked on a local registry, so a throw from it leaves the former registry and the
    // global pointer in place.
    g_ownedWeatherElements = std::move(registry);
    g_weatherElementRegistry = g_ownedWeatherElements.get();
}

void ReleaseWeatherElementRegistry()
{
    // Cleared first so that the global does not point at a registry that is being destroyed.
    g_weatherElementRegistry = nullptr;
    g_ownedWeatherElements.reset();
}
