#pragma once
// The native block behaviours that block data name in their "pOn..." keys. A block's hook holds
// the id of one behaviour in the table of its kind, or 0 when it is empty. The tables map the
// names data files use to those ids; each side's behaviours enter their names (and the function
// an id stands for) before any block file is read, so a name no table holds is unknown and a
// definition naming it is refused like any unknown name.
#include <cstdint>

#include "content/enumnametables.h"

namespace BlockNS {

enum class HookKind : int {
    ACTIVATED,
    CLICKED,
    RANDOM_EVENT,
    PLACED,
    TOUCH_LIQUID,
    DESTROY,
    SCREEN_UPDATE,
    DRAW, // pOnDraw, pOnDrawCover and pOnDrawCoverGroup share the renderer's table
    COUNT
};

// The behaviour a hook names: an id of its kind's table, 0 for none.
struct Hook {
    int32_t id = 0;
    bool Empty() const { return id == 0; }
    bool operator==(const Hook& o) const { return id == o.id; }
    bool operator!=(const Hook& o) const { return id != o.id; }
};

// The destroy behaviour every registered block starts with; bound by the loader, never by name.
constexpr Hook DEFAULT_DESTROY{1};
// The ids the behaviours' subsystems give their names start after the loader's own.
constexpr int32_t FIRST_NAMED_BEHAVIOUR = 2;

// The name table of a hook kind.
EnumNameTable& BehaviourNames(HookKind kind);
// The hook of a name (a non-string value counts as ""); an unknown name throws
// "Cannot get string key from mapper:\n%s\n".
Hook ReadBehaviour(HookKind kind, const Kelvane::Json& value);

} // namespace BlockNS
