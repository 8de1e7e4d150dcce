#pragma once
// Json values compared by the fuzz targets: the same structure and the same values, floating
// numbers compared by the target's own test.
#include "utils/kvjson.h"

namespace KvFuzz {

template <class FloatsEqual>
bool SameJson(const Kelvane::Json& a, const Kelvane::Json& b, FloatsEqual floatsEqual)
{
    using Kelvane::Json;
    using Kelvane::JsonType;
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
    case JsonType::Floating:
        return floatsEqual(a.ToDouble(), b.ToDouble());
    case JsonType::Array:
        if (a.Size() != b.Size()) return false;
        for (int i = 0; i < a.Size(); ++i)
            if (!SameJson(a[i], b[i], floatsEqual)) return false;
        return true;
    case JsonType::Object:
        if (a.Size() != b.Size()) return false;
        for (const auto& m : a.Members()) {
            const Json* other = b.TryGetMember(m.first);
            if (!other || !SameJson(m.second, *other, floatsEqual)) return false;
        }
        return true;
    default:
        return a == b;
    }
}

} // namespace KvFuzz
