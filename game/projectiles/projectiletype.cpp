/*
 * Copies one key of a projectile type definition into the row by trying a table of numeric fields,
 * then a table of flags, then the few keys that need handling of their own. The tables pair a key
 * with a pointer to member, so a plain field needs one table line and no code. The caller is
 * expected to call once per key; the calls share nothing but the row, so keys may come in any
 * order, and a repeated key overwrites what the earlier one set.
 */
#include "projectiles/projectiletype.h"

#include <cmath>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "type/kvstring.h"

namespace ProjectileNS {

namespace {

// A number toward zero, held within int32 (the reader saturates and maps NaN to 0).
int32_t TruncatedTypeInt(const Kelvane::Json& value) { return value.ToInt(); }

// A hot point coordinate: an integer, or a real truncated toward zero; anything else 0.
double HotCoordinate(const Kelvane::Json& value)
{
    if (!value.IsNumber()) return 0.0;
    // Truncation drops the fraction on either side of zero: 3.9 becomes 3 and -3.9 becomes -3. An
    // infinity or NaN passes through trunc unchanged, so the check on the result is what turns it
    // into 0.
    const double d = std::trunc(value.ToDouble());
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

void ProjectileTypeData::ReadKey(const std::string& key, const Kelvane::Json& value)
{
    struct Number {
        const char* key;
        int32_t ProjectileTypeData::*field;
    };
    static const Number numbers[] = {
        {"width", &ProjectileTypeData::width},           {"height", &ProjectileTypeData::height},
        {"gfxOffsetX", &ProjectileTypeData::gfxOffsetX}, {"gfxOffsetY", &ProjectileTypeData::gfxOffsetY},
        {"gfxWidth", &ProjectileTypeData::gfxWidth},     {"gfxHeight", &ProjectileTypeData::gfxHeight},
        {"special", &ProjectileTypeData::special},       {"frames", &ProjectileTypeData::frames},
        {"frameSpeed", &ProjectileTypeData::frameSpeed}, {"frameStyle", &ProjectileTypeData::frameStyle},
    };
    struct Flag {
        const char* key;
        bool ProjectileTypeData::*field;
    };
    static const Flag flags[] = {
        {"gravity", &ProjectileTypeData::gravity},
        {"througthBlock", &ProjectileTypeData::througthBlock},
        {"keepStrick", &ProjectileTypeData::keepStrick},
        {"foreground", &ProjectileTypeData::foreground},
        {"fixByBlocks", &ProjectileTypeData::fixByBlocks},
        {"usingBoneModule", &ProjectileTypeData::usingBoneModule},
        {"noRemove", &ProjectileTypeData::noRemove},
        {"trajectoryPrediction", &ProjectileTypeData::trajectoryPrediction},
        {"killWhenHitTile", &ProjectileTypeData::killWhenHitTile},
        {"netUpdate", &ProjectileTypeData::netUpdate},
    };
    for (const Number& n : numbers) {
        if (key != n.key) continue;
        // A matching key ends the call even when its value has the wrong type, so it cannot fall
        // through to the tables and branches below.
        if (value.IsNumber()) this->*n.field = TruncatedTypeInt(value);
        return;
    }
    for (const Flag& f : flags) {
        if (key != f.key) continue;
        if (value.IsBoolean()) this->*f.field = value.ToBool();
        return;
    }
    if (key == "maxSpeed") {
        // A speed limit that is not finite would reach the AIs' steering as NaN or infinity.
        if (value.IsNumber() && std::isfinite(value.ToDouble())) maxSpeed = value.ToDouble();
    } else if (key == "shape") {
        // A value that is not a string ends up at the throw as well, unlike the other keys, where
        // a wrong type is ignored.
        std::string name = value.IsString() ? value.ToString() : std::string();
        if (name == "BOX") shape = SHAPE_BOX;
        else if (name == "CIRCLE") shape = SHAPE_CIRCLE;
        else if (name == "ROTATED_BOX") shape = SHAPE_ROTATED_BOX;
        else throw std::runtime_error(Kelvane::IString("Cannot get string key from mapper:\n%s\n", name.c_str()).Str());
    } else if (key == "hots") {
        if (!value.IsArray()) return;
        size_t i = 0;
        for (const Kelvane::Json& point : value.Elements()) {
            // Points past the fourth are dropped. A list of two replaces hots[0] and hots[1] and
            // leaves the other two as they were.
            if (i >= hots.size()) break;
            // The point starts from its defaults, so a malformed entry still uses up its position
            // and the later points keep their indexes.
            HotPoint p;
            if (point.IsArray()) {
                if (point.Size() > 0) p.x = HotCoordinate(point[0]);
                if (point.Size() > 1) p.y = HotCoordinate(point[1]);
            }
            hots[i++] = p;
        }
    } else if (key == "textureData") {
        if (value.IsString()) ContentFiles::LoadTexture(texture, value.ToIString(), 1);
    } else if (key == "data") {
        // A fresh object replaces the pointer instead of changing the shared one, so rows copied
        // earlier keep the table they had.
        data = std::make_shared<const Kelvane::Json>(value);
    }
}

} // namespace ProjectileNS
