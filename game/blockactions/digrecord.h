#pragma once
// DigProgressRecord: one unit and layer being dug, on either side (the server's dig list and the
// client's keep the same record), found by (x, y, front).
#include <cstdint>

#include "entities/uniqueentity.h"

struct DigProgressRecord {
    UNIQUE_ENTITY player{};  // server: the digging player; client: none
    int32_t slot = 0;        // the backpack cell of the digging tool
    int32_t x = 0, y = 0;
    int32_t mode = 0;        // server: 0 digging, 1 decaying; client: 0
    int32_t silkTouch = 0;
    int32_t fortune = 0;
    int32_t stage = 0;       // crack stage 0..5
    int32_t sentStage = 0;   // the last stage published
    float speed = 0.0f;      // progress per tick
    float progress = 0.0f;   // compared with the block's hardness
    uint8_t front = 1;       // 1 front, 0 wall
    uint8_t stopped = 0;     // client: not refreshed since the last tick; server: to be removed
    uint8_t finished = 0;    // client: progress reached the hardness; server: the client reported it
    uint8_t changed = 0;     // client: values set since creation
    // Server: ticks left in which a reported finish waits for the server's own progress.
    int32_t finishWait = 0;
    // Server: ticks since the owner last reported digging; a dig nobody reports decays.
    int32_t idleTicks = 0;

    bool Is(int32_t ux, int32_t uy, bool isFront) const { return x == ux && y == uy && (front != 0) == isFront; }
};

// The crack stage of one unit being dug, whoever digs it, as the block renderer draws it.
struct CrackEntry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t stage = 0;
};

// Crack stage of a progress: ceil(progress / hardness x 5) within 0..5; a block of hardness 0
// (or less) shows no crack.
int32_t DigCrackStage(float progress, int32_t hardness);
