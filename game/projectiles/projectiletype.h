#pragma once
// The rows of the projectile tables: ProjectileTypeData (what a projectile looks like and how it
// moves: box, picture, flags, hot points, script data) and ProjectileAIData (the built-in
// functions an AI names, its script definition and mod-data type). The built-in functions are
// chosen by name from fixed tables (projectilebuiltins.cpp).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "entities/hitbox.h"
#include "graphics/texture.h"
#include "utils/kvjson.h"

class Mod;

namespace ProjectileNS {

class AIServer;
class AIClient;
class AIScript;

enum Shape : int32_t { SHAPE_BOX = 0, SHAPE_CIRCLE = 1, SHAPE_ROTATED_BOX = 2 };

// A per-tick AI function: the side's AI object and the entity's handle index.
using ServerAIFn = void (*)(AIServer& ai, int32_t index);
using ClientAIFn = void (*)(AIClient& ai, int32_t index);
// A touch function: the server AI, the projectile's index and the target's (NPC or player) index.
using TouchFn = void (*)(AIServer& ai, int32_t projectileIndex, int32_t targetIndex);

// The draw functions a type's AI may name.
enum class DrawKind : int32_t { GENERAL = 0, PET = 1 };

// A hot point in pixels; the scripts' Point.
using HotPoint = EntityNS::Point;

struct ProjectileTypeData {
    int32_t ai = 0;
    Kelvane::TextureLocation texture;
    double maxSpeed = 0.0;
    int32_t width = 0, height = 0;
    int32_t gfxOffsetX = 0, gfxOffsetY = 0;
    int32_t gfxWidth = 0, gfxHeight = 0;
    int32_t special = 0;
    int32_t shape = SHAPE_BOX;
    int32_t frames = 0, frameSpeed = 0, frameStyle = 0;
    bool gravity = false;
    bool througthBlock = false;
    bool keepStrick = false;
    bool foreground = false;
    bool fixByBlocks = false;
    bool usingBoneModule = false;
    bool noRemove = false;
    bool trajectoryPrediction = false;
    bool killWhenHitTile = false;
    bool netUpdate = false;
    std::array<HotPoint, 4> hots{};
    // The script data table; null when the type gives none. Shared between copies of the row.
    std::shared_ptr<const Kelvane::Json> data;

    // Applies one member of a type definition (the "ai" key is the registry's: it needs the
    // loading mod's names). Numbers take integers or reals truncated toward zero (held within
    // int32), flags booleans only; a value of another type leaves the field as it was; unknown
    // keys are ignored. "shape" throws for a name outside its table; "textureData" loads through
    // the texture context.
    void ReadKey(const std::string& key, const Kelvane::Json& value);
};

struct ProjectileAIData {
    ServerAIFn pServerAI = nullptr;
    ClientAIFn pClientAI = nullptr;
    DrawKind pDraw = DrawKind::GENERAL;
    TouchFn pTouchNpc = nullptr;
    TouchFn pTouchPlayer = nullptr;
    bool netUpdate = false;
    // The "script" definition the side's script machines are built from; null without one.
    std::shared_ptr<const Kelvane::Json> script;
    // The default AI's id (0: none): its script is the parent of this one's.
    int32_t defaultAI = 0;
    int32_t modDataType = 0;
    // The script machines' objects made from "script" by the registry's maker (null without a
    // script or a maker): side 1 the server's, side 0 the client's.
    std::shared_ptr<AIScript> serverScript, clientScript;

    bool HasScript() const { return script != nullptr; }
    const std::shared_ptr<AIScript>& Script(bool isServer) const { return isServer ? serverScript : clientScript; }
};

// The built-in functions by name; null (or false) for a name the table does not hold.
ServerAIFn FindServerAI(const std::string& name);
ClientAIFn FindClientAI(const std::string& name);
TouchFn FindTouch(const std::string& name);
bool FindDraw(const std::string& name, DrawKind& out);

} // namespace ProjectileNS
