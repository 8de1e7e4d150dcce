#pragma once
// Buckets: an item that holds a liquid names it ("liquidId"); the well-known "bucket_empty" takes
// one up. Pouring a full bucket leaves the empty one, and scooping a liquid gives the first item
// (in id order) that holds it, so every liquid whose item the data give gets its bucket.
#include <cstdint>

class ItemRegistry;

namespace Buckets {

// A unit an empty bucket scoops from holds at least this much liquid (of 63, a full unit).
constexpr int32_t SCOOP_AMOUNT = 32;

// The liquid an item pours, 0 for an item that holds none (or an id outside the registry).
int32_t LiquidOf(const ItemRegistry& items, int32_t itemId);
// The well-known empty bucket.
bool IsEmptyBucket(int32_t itemId);
// An item a right click pours or scoops with.
bool IsBucket(const ItemRegistry& items, int32_t itemId);
// The first item that holds the liquid, 0 when none does.
int32_t BucketOf(const ItemRegistry& items, int32_t liquidId);

} // namespace Buckets
