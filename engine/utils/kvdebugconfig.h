#pragma once
// DebugConfig: the engine's development configuration, read from "config/debug.json" in the
// working folder, and the development-mode flag that the asset manager sets from it. The one
// instance is g_debugConfig. It is loaded and read on the main thread during start-up.
#include <utility>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

namespace Kelvane {

class DebugConfig {
public:
    static constexpr const char* FILE_PATH = "config/debug.json";
    // The source folder that development mode serves for every asset path first, relative to the
    // working folder.
    static constexpr const char* DEFAULT_SOURCE_FOLDER = "assets_sources";

    // The source checkout this engine was built from (an absolute path). A build runs from its
    // build folder, so without it development mode would never see the sources being edited.
    static IString CheckoutFolder();
    // The checkout's source folders that development mode serves after the configured ones, as
    // (source folder, mapping path) pairs: the built-in assets ("assets_src") at the top of the
    // asset tree, and the base mod's content ("mods") below "mods", as the store holds them.
    static std::vector<std::pair<IString, IString>> CheckoutSources(const IString& checkout);

    DebugConfig() = default;
    DebugConfig(const DebugConfig& other) = default;
    // Moving takes the configuration and leaves the source's null.
    DebugConfig(DebugConfig&& other) noexcept : m_isDevMode(other.m_isDevMode), m_json(std::move(other.m_json)) {}
    DebugConfig& operator=(const DebugConfig& other) = default;
    DebugConfig& operator=(DebugConfig&& other) noexcept
    {
        if (this != &other) {
            m_isDevMode = other.m_isDevMode;
            m_json = std::move(other.m_json);
        }
        return *this;
    }

    // Reads the file again. A missing or empty file keeps the configuration as it was (a missing
    // one silently: the file is optional; one that is there but cannot be read is logged); a file
    // that is not a clean JSON document makes it null (its diagnostics are logged).
    void Reload();
    // The configuration, loaded on demand (up to two tries); null when there is none.
    Json& GetJson();
    // Whether a configuration is loaded, loading it on demand (one try).
    bool HasConfig();

    bool IsDevMode() const { return m_isDevMode; }
    void SetDevMode(bool devMode) { m_isDevMode = devMode; }

private:
    bool m_isDevMode = false;
    Json m_json;
};

extern DebugConfig g_debugConfig;

} // namespace Kelvane
