// The client configuration and the debug switches under arbitrary bytes. Whatever was read, the
// record saves to a text that reads back into the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gamefuzz.h"
#include "content/clientconfig.h"
#include "content/gamedebug.h"
#include "utils/kvjson.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("clientconfig");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built from pointer and length, so zero bytes inside the input stay in the text and an empty
    // input gives an empty text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    ClientConfig config;
    config.LoadFromText(text);
    // Loading must also leave the global language id equal to the record's. This is checked before
    // the second load, which could set the global again and hide a mismatch.
    if (g_currentLanguageId != config.languageId) __builtin_trap();

    ClientConfig back;
    back.LoadFromText(config.ToText());
    // Equal texts alone would miss a field that ToText leaves out or writes wrongly both times, so
    // the fields are compared as well.
    if (back.ToText() != config.ToText() || back.languageId != config.languageId ||
        back.musicVolume != config.musicVolume || back.soundVolume != config.soundVolume ||
        back.showMusicVersion != config.showMusicVersion || back.knowTrash != config.knowTrash ||
        back.knowOperation != config.knowOperation || back.enableTouchPannel != config.enableTouchPannel)
        __builtin_trap();

    std::vector<std::string> diagnostics;
    // The same bytes now serve as the debug switches; the diagnostics are collected but not
    // checked.
    const GameDebug debug(Kelvane::Json::Load(text, &diagnostics));
    // The results are dropped: each lookup only has to return, whatever the input holds under that
    // key.
    for (const char* key : {GameDebug::HIDE_CMD, GameDebug::ENABLE_MOD_PACKER, GameDebug::MAX_FPS,
                            GameDebug::CAPTURE_LOADED_CHUNK, GameDebug::IGNORE_HEARTBEAT_PACKET,
                            GameDebug::IS_SPAWN_NPC_QUICK, GameDebug::STOP_NPC_SPAWN})
        debug.Flag(key);
    debug.SinglePlayerPort();
    return 0;
}
