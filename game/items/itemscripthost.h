#pragma once
// The seam between item stacks and the item scripts. Stacks live below the script host, so they
// reach their scripts through this interface, which the script host implements and installs on
// the item registry (ItemRegistry::SetScriptHost). With none installed (plain tests, tools) stacks
// carry no script state, save no "tagData" and ignore the one they read.
//
// Every call runs for the calling thread's side (server or client), which the host takes from the
// thread's net mode.
#include <cstdint>
#include <memory>

#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

struct Item;
struct BaseAttack;
namespace Kelvane {
struct SpriteExData;
}
class ItemStack;
namespace PlayerNS {
class Entity;
}

// A stack's script state on the side that made it: the item AI's instance, the stack's copy of the
// AI's data table and the global item scripts' instances. Opaque here; the host defines it.
// Destroying it frees what it holds in the VMs it came from. Never copied between stacks or
// sides: the stored forms carry only the scripts' saved data ("tagData").
class ItemScriptState {
public:
    virtual ~ItemScriptState() = default;
};

namespace NpcNS {
struct Entity;
}

class ItemScriptHost {
public:
    virtual ~ItemScriptHost() = default;

    // Whether the item has an AI VM on the calling side.
    virtual bool HasScript(const Item& item) = 0;
    // Makes the script state of a freshly built stack (instance, data copy, global scripts,
    // EnsureData and Init), or null when the item has no AI VM on the calling side. The stack is
    // owned by a shared pointer already. A failure throws Kelvane::Exception
    // "Cannot create item script: %s" (the stack is then released by the caller).
    virtual std::shared_ptr<ItemScriptState> CreateScript(ItemStack& stack) = 0;
    // The value of the item AI's "Save" hook for the stack ("tagData"), null when none.
    virtual Kelvane::Json Save(ItemStack& stack) = 0;
    // As Save, writing the value at the end of out: true when it is written, false when there is
    // none (what out then holds past its end before the call is the caller's to drop). A host may
    // write it without building a Json first.
    virtual bool SaveFlat(ItemStack& stack, Kelvane::FlatJson& out)
    {
        const Kelvane::Json tag = Save(stack);
        if (tag.IsNull()) return false;
        out.Encode(tag);
        return true;
    }
    // Hands a saved "tagData" to the item AI's "Load" hook.
    virtual void Load(ItemStack& stack, const Kelvane::Json& tagData) = 0;
    // As Load, for the "tagData" value at the reader's position (at nesting depth depth), which
    // it reads past, checked as the reader checks values; a host may hand it on without decoding
    // it into a Json first.
    virtual void LoadFlat(ItemStack& stack, Kelvane::FlatJson& in, int depth) { Load(stack, in.ReadValue(depth)); }

    // The weapon checks' questions (a host without scripts answers as a script-less item would):
    // whether the item's AI script on the calling side defines the hook of that name, and the
    // "ModifyHitPlayer" hooks of the stack, which may change the attack; false when one refuses.
    virtual bool DefinesHook(const Item&, const char* /*hook*/) { return false; }
    virtual bool ModifyHitPlayer(ItemStack&, PlayerNS::Entity&, BaseAttack&) { return true; }
    // The same for a hit on an NPC ("ModifyHitNpc").
    virtual bool ModifyHitNpc(ItemStack&, NpcNS::Entity&, BaseAttack&) { return true; }
    // The stack's own icon drawing: when its item's AI script on the calling side has a "DrawIcon"
    // hook, the hook draws the icon centred on (x, y) in the colour (0xAABBGGRR) with the draw
    // extras, and the answer is true; false (nothing drawn) otherwise, and the caller draws the
    // item's icon.
    virtual bool DrawIcon(ItemStack&, double /*x*/, double /*y*/, uint32_t /*colour*/, const Kelvane::SpriteExData&)
    {
        return false;
    }
};
