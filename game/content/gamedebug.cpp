/*
 * Loads the switches' document once and answers from it: Instance builds the object through
 * FromAssets, and the getters look their key up in m_document.
 */
#include "content/gamedebug.h"

#include "content/modjson.h"
#include "utils/kvassetmanager.h"

GameDebug GameDebug::FromAssets()
{
    if (!Kelvane::AssetManager::IsPathExist(ASSET_PATH)) return GameDebug(Kelvane::Json());
    return GameDebug(ParseModJson(Kelvane::AssetManager::ReadAsString(ASSET_PATH).Str(), ASSET_PATH));
}

bool GameDebug::Flag(const char* key) const
{
    const Kelvane::Json* value = m_document.TryGetMember(key);
    return value && value->ToBool();
}

int GameDebug::SinglePlayerPort() const
{
    const Kelvane::Json* value = m_document.TryGetMember(SINGLE_PLAYER_PORT);
    return value && value->IsNumber() ? value->ToInt() : 0;
}

const GameDebug& GameDebug::Instance()
{
    // Threads that make the first call together wait for a single construction.
    static const GameDebug instance = FromAssets();
    return instance;
}
