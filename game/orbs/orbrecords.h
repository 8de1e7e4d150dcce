#pragma once
// The chunk record of an orb: a JSON object {"centerX", "centerY", "amount", "renderTime",
// "isMana"} written in that order. Reading takes the members in any order; the numbers may be
// integers or reals (truncated where an integer is meant), "isMana" a boolean (anything else
// false), and a missing member reads as 0 or false. A record is refused when a number is not
// finite, when amount lies outside 0 .. 2^31 - 1, or when renderTime is beyond 32 bits: such a
// file was not written by the game, and an orb made of it would give a player an unbounded
// amount or live for ever.
#include <cstdint>
#include <string>

#include "utils/kvjson.h"

namespace ExperienceNS {

struct Entity;

struct SavedOrb {
    double centerX = 0.0, centerY = 0.0;
    int32_t amount = 0;
    int32_t renderTime = 0;
    bool isMana = false;
};

Kelvane::Json WriteJson(const Entity& orb);
// False (out unchanged, why filled) for a refused record or one that is no object.
bool ReadJson(const Kelvane::Json& json, SavedOrb& out, std::string& why);

} // namespace ExperienceNS
