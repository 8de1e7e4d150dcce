/*
 * Converts an orb to its saved JSON record and back. ReadJson checks a record in local variables
 * before it fills a SavedOrb, so the caller's copy is either complete or untouched. The speed, the
 * target and the pull are not part of the record, so a restored orb starts without them.
 */
#include "orbs/orbrecords.h"

#include <cmath>

#include "orbs/orb.h"

namespace ExperienceNS {

namespace {

// A member's number: 0 when missing or not a number; false when it is a number that is not finite.
bool SavedNumber(const Kelvane::Json& json, const char* key, double& out)
{
    // Set first, so that a missing member and one of another type both read as 0.
    out = 0.0;
    const Kelvane::Json* value = json.TryGetMember(key);
    if (value == nullptr || !value->IsNumber()) return true;
    out = value->ToDouble();
    return std::isfinite(out);
}

} // namespace

Kelvane::Json WriteJson(const Entity& orb)
{
    Kelvane::Json record = Kelvane::Json::MakeObject(5);
    record["centerX"] = orb.CentreX();
    record["centerY"] = orb.CentreY();
    record["amount"] = static_cast<int>(orb.amount);
    record["renderTime"] = static_cast<int>(orb.time);
    record["isMana"] = orb.isMana;
    return record;
}

bool ReadJson(const Kelvane::Json& json, SavedOrb& out, std::string& why)
{
    if (!json.IsObject()) {
        why = "the record is not an object";
        return false;
    }
    double x = 0, y = 0, amount = 0, time = 0;
    if (!SavedNumber(json, "centerX", x) || !SavedNumber(json, "centerY", y)) {
        why = "its centre is not a finite number";
        return false;
    }
    if (!SavedNumber(json, "amount", amount) || !SavedNumber(json, "renderTime", time)) {
        why = "its amount or age is not a finite number";
        return false;
    }
    // Truncated before the range tests, which thus judge the value that is stored: -0.5 passes as
    // 0, -1.5 is refused as -1.
    amount = std::trunc(amount);
    time = std::trunc(time);
    if (amount < 0.0 || amount > 2147483647.0) {
        why = "its amount lies outside 0 .. 2147483647";
        return false;
    }
    // Outside this range the cast to int32_t below would be undefined. An age below 0 passes;
    // RestoreChunkOrbs raises it to 0.
    if (time < -2147483648.0 || time > 2147483647.0) {
        why = "its age lies outside 32 bits";
        return false;
    }
    const Kelvane::Json* mana = json.TryGetMember("isMana");
    out.centerX = x;
    out.centerY = y;
    out.amount = static_cast<int32_t>(amount);
    out.renderTime = static_cast<int32_t>(time);
    out.isMana = mana != nullptr && mana->ToBool();
    return true;
}

} // namespace ExperienceNS
