#pragma once
// DebugConfig: the engine's development configuration, read from "config/debug.json" in the
// working folder, and the development-mode flag that the asset manager sets from it. The one
// instance is g_debugConfig. It is loaded and read on the main thread during start-up.
#include "utils/kvjson.h"

namespace Kelvane {

class DebugConfig {
public:
    static constexpr const char* FILE_PATH = "config/debug.json";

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

    // Reads the file again. A missing or empty file keeps the configuration as it was; a file that
    // is not a clean JSON document makes it null (its diagnostics are logged).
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
