// Background definitions with the biomes that name them: the input is cut at "|||" into
// "data\backgrounds.json", "data\biome_types.json" and "data\biomes.json", read by the background
// and biome registries' two phases in the loader's order. Whatever the files hold, the registries
// either refuse them with a message or end with a picture slot for every background name, biome
// layers that name backgrounds and drift apart, and a sky that updates over them.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "render/backgrounds.h"
#include "render/sky.h"
#include "worldgen/biomes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("backgrounddefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 3);
    const char* const names[] = {"data/backgrounds.json", "data/biome_types.json", "data/biomes.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    // Pictures the definitions may name.
    files.emplace_back("textures/bg/a.png", "png");
    files.emplace_back("textures/bg/b.png", "png");
    ContentFuzz::SetFiles(files);

    ClearRootRegistries();
    BgpNS::BackgroundRegistry backgrounds;
    BiomeNS::Registry biomes;
    Mod mod;
    mod.modId = "fuzz";
    mod.modPath = "mods/fuzz";
    mod.isBase = true;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("fuzz:");
    }
    bool loaded = true;
    try {
        mod.LoadContents();
        backgrounds.Register(mod);
        biomes.Register(mod);
        backgrounds.Initialize(mod);
        biomes.Initialize(mod);
    } catch (const std::exception& e) {
        if (std::string(e.what()).empty()) __builtin_trap();
        loaded = false;
    }
    const int count = RootRegistry(ModKind::BACKGROUND).Count();
    if (loaded && static_cast<int>(backgrounds.backgrounds.size()) != count + 1) __builtin_trap();
    if (!loaded) return 0;
    for (int id = 1; id <= biomes.MaxBiomeID(); ++id) {
        const BiomeData& biome = biomes.Biome(id);
        for (const BiomeNS::Parallax& layer : biome.parallaxes.base)
            if (layer.id < 0 || layer.id > count) __builtin_trap();
        for (int32_t named : {biome.parallaxes.underground, biome.parallaxes.linked, biome.wallParallaxe})
            if (named < 0 || named > count) __builtin_trap();
    }
    // The sky reads whatever loaded: a fade between the first two biomes at several hours.
    WellKnownBiomeIds saved = g_wellKnownBiomes;
    g_wellKnownBiomes.surface = biomes.MaxBiomeTypeID() >= 1 ? 1 : 0;
    BgpNS::Sky sky(false);
    for (int32_t hour = 0; hour < 24; hour += 5) {
        BgpNS::SkyEnvironment env;
        env.dayTime = hour * 3600;
        env.background = env.prevBackground = g_wellKnownBiomes.surface;
        env.biome = 1;
        env.prevBiome = 2;
        env.skyFade = hour % 17;
        sky.Update(env, BgpNS::SkyCamera{0, 0, 1080, 540});
        sky.ComputeGradient();
    }
    g_wellKnownBiomes = saved;
    return 0;
}
