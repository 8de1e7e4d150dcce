/*
 * Holds the one process-wide pointer to the reference keeper and passes each Forget on to it,
 * doing nothing while none is installed.
 */
#include "blockentities/entityscript.h"

namespace BlockNS {

namespace {

EntityReferenceKeeper*& Keeper()
{
    // Initialised at the first call, so it can be used from any point of program start.
    static EntityReferenceKeeper* keeper = nullptr;
    return keeper;
}

} // namespace

EntityReferenceKeeper* ReferenceKeeper() { return Keeper(); }

void SetReferenceKeeper(EntityReferenceKeeper* keeper) { Keeper() = keeper; }

void ForgetReferences(const void* object, const char* const* typeNames, size_t typeCount)
{
    if (EntityReferenceKeeper* keeper = Keeper()) keeper->Forget(object, typeNames, typeCount);
}

} // namespace BlockNS
