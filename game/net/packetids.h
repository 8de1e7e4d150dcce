#pragma once
// The ids of the game's packets: client-bound 1 to 97 and server-bound 1 to 53. Every id names
// a packet; rows whose subsystem does not exist yet have no handler in the readers.
#include <cstdint>

#include "world/versiondata.h"

namespace ClientBoundId {
enum : int32_t {
    UNUSED_1 = 1,
    LOGIN_SUCCESS = 2,
    CHUNK_LOAD = 3,
    JOINED = 4,
    LOCAL_PLAYER_DATA = 5,
    PLAYER_ALL_DATA = 6,
    PLAYER_REMOVE = 7,
    PLAYER_MOTION = 8,
    PING = 9,
    CHUNK_UNLOAD = 10,
    WORLD_CLOCK = 11,
    PLAYER_PROPERTY = 12,
    PLAYER_MOUSE_ANGLE = 13,
    PLAYER_ITEM_SLOT = 14,
    LOCAL_PLAYER_SPEED = 15,
    PLAYER_ADD_BUFF = 16,
    PLAYER_REMOVE_BUFF = 17,
    SOUND = 18,
    EFFECT_EVENT = 19,
    ITEM_TIP = 20,
    DAMAGE_TIP = 21,
    ENVIRONMENT = 35,
    UNUSED_36 = 36,
    SECTION_DATA = 48,
    SECTION_CLEAR = 49,
    DIG_STAGE = 50,
    UNIT = 51,
    UNIT_LIQUIDS = 52,
    ANIMATION = 58,
    CHAT_MESSAGE = 60,
    DISCONNECT = 64,
    HEARTBEAT = 65,
    PLAYER_LIST = 68,
    OPEN_REGISTRATION = 70,
    OPEN_PASSWORD_INPUT = 71,
    WORLD_RULES = 73,
    EXPLOSION = 97,
    COUNT = 97,
};
}

namespace ServerBoundId {
enum : int32_t {
    HANDSHAKE = 1,
    LOGIN = 2,
    VIEW_CENTER = 3,
    SECTION_RECEIVED = 4,
    JOIN = 5,
    PLAYER_MOTION = 6,
    PING_ANSWER = 7,
    PLAYER_PROPERTY = 8,
    VIEW_SIZE = 9,
    DIG = 12,
    CHAT = 27,
    HEARTBEAT_ANSWER = 28,
    PLAYER_LIST_REQUEST = 30,
    REGISTRATION_PASSWORD = 35,
    LOGIN_PASSWORD = 36,
    MOD_GUI_DATA_WATCHER_CHECK = 53,
    COUNT = 53,
};
}

// The join protocol's version: the edition name and the protocol number.
constexpr const char* PROTOCOL_VERSION_NAME = WorldNS::GAME_VERSION_NAME;
constexpr int32_t PROTOCOL_NUMBER = WorldNS::GAME_VERSION_ID;
