/*
 * Answers bucket questions from the registry's rows, where ids run from 1 to ItemCount and 0 means
 * none, for items and liquids alike.
 */
#include "items/buckets.h"

#include "items/item.h"
#include "items/itemregistry.h"

namespace Buckets {

int32_t LiquidOf(const ItemRegistry& items, int32_t itemId)
{
    if (itemId < 1 || itemId > items.ItemCount()) return 0;
    const int32_t liquid = items.Row(itemId).liquidId;
    return liquid > 0 ? liquid : 0;
}

// Without the first test, item 0 would count as a bucket while bucketEmpty is 0.
bool IsEmptyBucket(int32_t itemId) { return itemId > 0 && itemId == g_wellKnownItems.bucketEmpty; }

bool IsBucket(const ItemRegistry& items, int32_t itemId) { return IsEmptyBucket(itemId) || LiquidOf(items, itemId) > 0; }

int32_t BucketOf(const ItemRegistry& items, int32_t liquidId)
{
    if (liquidId < 1) return 0;
    for (int32_t id = 1; id <= items.ItemCount(); ++id)
        if (items.Row(id).liquidId == liquidId) return id;
    return 0;
}

} // namespace Buckets
