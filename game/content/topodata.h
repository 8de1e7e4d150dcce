#pragma once
// TopoData: the objects of one content kind of one mod, read from an object folder (one JSON
// file per object) and put in an order in which every object follows those it was linked to.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvjson.h"

class Mod;

class TopoData {
public:
    struct TopoElement {
        std::string id;              // empty when ids are not required
        Kelvane::IString folder;     // path up to and including its last separator
        Kelvane::IString path;       // relative to the mod's folder
        Kelvane::Json json;          // the object; the whole file when ids are not required
        int pending = 0;             // objects it still has to follow
        std::vector<TopoElement*> dependents; // objects that follow it, one per link
    };
    using ElementPtr = std::shared_ptr<TopoElement>;

    // A path of this length or longer is refused as a bad format.
    static constexpr size_t MAX_PATH_LENGTH = 1024;

    // Reads every JSON file below the mod's folder (recursively, in byte order) into the
    // container. With a jsonKey each file holds its objects in that member. strict: a file that
    // does not define exactly one object fails; otherwise it is skipped. "recipe" and "spawn"
    // objects have no ids and keep file order.
    void LoadFolder(Mod& mod, const Kelvane::IString& folder, const Kelvane::IString& jsonKey, bool strict);
    // element follows the object targetId of this container.
    void Link(const ElementPtr& element, const std::string& targetId);
    // Links every object, in id order, whose JSON has a string member linkKey to the object it
    // names.
    void LinkBy(const char* linkKey);
    // Moves all objects to the end of ordered, each after those it follows: repeated passes in id
    // order, each emitting the objects that wait for nothing more.
    void Sort();
    void Clear();

    ~TopoData() { Clear(); }

    std::map<std::string, ElementPtr> elements;
    std::vector<ElementPtr> ordered;
    bool idsRequired = true;
};
