#pragma once
// WeatherElementRegistry: what each weather-element kind looks like and how it behaves, read once
// from "data/weatherElements.json" of the "assets" folder: one array element holding the members
// "rain", "snow" and "flame", each with "textureData" (a texture below "textures/") and "pAI" (one
// of the built-in behaviours of WeatherElementAIs: "Rain_AI", "Snow_AI", "Flame_AI").
//
// The weather spawns all three kinds, so a file that leaves one of them without a behaviour is
// refused with an error naming the kind: a kind without one would have nothing to run.
// Filled on the loading thread; read-only afterwards, on the main thread.
#include <array>
#include <cstdint>
#include <string>

#include "graphics/texture.h"
#include "weather/weatherelement.h"

namespace WeatherElementNS {
class AIClient;
}

// A built-in element behaviour: one step of the element for the AI pass.
using WeatherElementAI = void (WeatherElementNS::AIClient::*)(WeatherElementNS::Entity&);

// The behaviour bound to a name of WeatherElementAIs; throws
// "Cannot get string key from mapper:\n<name>\n" for another name.
void LookupWeatherElementAI(WeatherElementAI& out, const std::string& name);
// The names WeatherElementAIs holds, in order.
const char* const* WeatherElementAINames(int& count);

struct WeatherElementData {
    Kelvane::TextureLocation texture;
    WeatherElementAI ai = nullptr;
};

class WeatherElementRegistry {
public:
    static constexpr int SIZE = 10;
    // The file the loader reads, in the "assets" folder.
    static constexpr const char* FILE_NAME = "data/weatherElements.json";

    // Reads the file from the asset store; a store without it leaves every kind empty (nothing
    // spawns), with a warning.
    void Load();
    // Reads the text of the file. Throws for a kind or behaviour name no table holds, for a text
    // that is not JSON, and for a kind the weather spawns that is left without a behaviour. With
    // loadTextures false no texture is loaded (tools and tests without a graphics device).
    void LoadFromText(const std::string& text, bool loadTextures = true);

    // The record of a kind id 1..SIZE-1, or null.
    const WeatherElementData* Find(int32_t kind) const
    {
        return kind > 0 && kind < SIZE ? &m_records[static_cast<size_t>(kind)] : nullptr;
    }
    WeatherElementData& Record(int32_t kind) { return m_records.at(static_cast<size_t>(kind)); }
    // Whether an element of the kind can be made: the kind has a behaviour.
    bool CanSpawn(int32_t kind) const
    {
        const WeatherElementData* r = Find(kind);
        return r != nullptr && r->ai != nullptr;
    }

private:
    std::array<WeatherElementData, SIZE> m_records{};
};

// The loaded game's registry while the game data exist, else null.
extern WeatherElementRegistry* g_weatherElementRegistry;
// Makes and loads the game's registry (the loading thread's finishing step) and frees it.
void LoadWeatherElementRegistry();
void ReleaseWeatherElementRegistry();
