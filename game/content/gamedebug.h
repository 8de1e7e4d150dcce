#pragma once
// GameDebug: the developers' switches of "mods/Grovanthel/game_debug.json", read once through the
// asset manager on first use and shared read-only by every thread. Every switch is off, and the
// port 0, when the file or the key is absent or holds another JSON type.
#include <utility>

#include "utils/kvjson.h"

class GameDebug {
public:
    static constexpr const char* ASSET_PATH = "mods/Grovanthel/game_debug.json";

    // The switches, by key.
    static constexpr const char* HIDE_CMD = "hideCmd";
    static constexpr const char* ENABLE_MOD_PACKER = "enableModPacker";
    static constexpr const char* MAX_FPS = "maxFps";
    static constexpr const char* CAPTURE_LOADED_CHUNK = "captureLoadedChunk";
    static constexpr const char* IGNORE_HEARTBEAT_PACKET = "ignoreHeartbeatPacket";
    static constexpr const char* IS_SPAWN_NPC_QUICK = "isSpawnNpcQuick";
    static constexpr const char* STOP_NPC_SPAWN = "stopNpcSpawn";
    static constexpr const char* SINGLE_PLAYER_PORT = "singlePlayerPort";

    explicit GameDebug(Kelvane::Json document) : m_document(std::move(document)) {}
    // The document of the asset file (null when it is missing).
    static GameDebug FromAssets();

    // The boolean value of the key; false when absent or not a JSON boolean.
    bool Flag(const char* key) const;
    // "singlePlayerPort": a JSON integer as is, a floating number truncated, anything else 0.
    int SinglePlayerPort() const;

    // The process's switches, built on the first call.
    static bool GetFlag(const char* key) { return Instance().Flag(key); }
    static int GetSinglePlayerPort() { return Instance().SinglePlayerPort(); }
    static const GameDebug& Instance();

private:
    Kelvane::Json m_document;
};
