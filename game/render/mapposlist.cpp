/*
 * Converts a list of map positions to a JSON array of number pairs and back, keeping the order
 * both ways.
 */
#include "render/mapposlist.h"

namespace MapPosList {

Kelvane::Json ToJson(const std::vector<WorldNS::MapPos>& list)
{
    Kelvane::Json array = Kelvane::Json::MakeArray(list.size());
    for (const WorldNS::MapPos& pos : list) {
        Kelvane::Json pair = Kelvane::Json::MakeArray(2);
        pair.Append(Kelvane::Json(pos.x));
        pair.Append(Kelvane::Json(pos.y));
        array.Append(std::move(pair));
    }
    return array;
}

// Earlier entries of the list stay. A short element still takes its place: [7] becomes (7, 0).
void FromJson(const Kelvane::Json& json, std::vector<WorldNS::MapPos>& list)
{
    if (!json.IsArray()) return;
    for (const Kelvane::Json& element : json.Elements()) {
        const bool pair = element.IsArray();
        const int x = pair && element.Size() > 0 ? element[0].ToInt() : 0;
        const int y = pair && element.Size() > 1 ? element[1].ToInt() : 0;
        list.emplace_back(x, y);
    }
}

} // namespace MapPosList
