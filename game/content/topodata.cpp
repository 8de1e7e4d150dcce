/*
 * JSON files become elements, links between elements become counts of what each still waits for,
 * and sorting moves the elements into one ordered list. The order of calls is LoadFolder, then
 * Link or LinkBy, then Sort, because links look up their target in the id map, which Sort empties.
 * Elements without ids bypass the map and go straight to the ordered list. Problems with a file, a
 * link or the order are thrown as std::runtime_error.
 */
#include "content/topodata.h"

#include <stdexcept>
#include <utility>

#include "content/mod.h"
#include "content/modjson.h"
#include "utils/kvassetmanager.h"
#include "utils/kvpath.h"

using Kelvane::IString;
using Kelvane::Json;

namespace {

[[noreturn]] void Fail(const IString& message) { throw std::runtime_error(message.Str()); }

// Keeps the separator: "items/tools/axe.json" gives "items/tools/", and a path without a separator
// gives an empty text.
IString FolderPart(const IString& path)
{
    const size_t at = path.Str().find_last_of("/\\");
    return at == std::string::npos ? IString() : IString(path.Str().substr(0, at + 1));
}

} // namespace

void TopoData::LoadFolder(Mod& mod, const IString& folder, const IString& jsonKey, bool strict)
{
    const Kelvane::ArrayList<IString> files =
        Kelvane::AssetManager::GetAllFiles(Kelvane::Path::Join(mod.modPath, folder), "json", false, false, true);
    idsRequired = !(jsonKey == "recipe" || jsonKey == "spawn");
    for (const IString& relative : files) {
        if (relative == "atlas_config.json") continue;
        const IString path = Kelvane::Path::Join(folder, relative);
        if (path.Length() >= MAX_PATH_LENGTH) Fail(IString("Cannot read from: %s\nBad format.\n", path.c_str()));
        Json document = ParseModFileJson(mod.ReadFile(Kelvane::CheckedPath::Check(path), false),
                                         Kelvane::Path::Join(mod.modPath, path));

        auto element = std::make_shared<TopoElement>();
        if (idsRequired) {
            Json* holder = &document;
            // An empty jsonKey means the whole document holds the object. Otherwise holder is null
            // when the document is no JSON object or lacks the member, and the file is then
            // handled like one with the wrong number of objects.
            if (!jsonKey.Empty()) holder = document.IsObject() ? document.TryGetMember(jsonKey.Str()) : nullptr;
            const bool oneObject = holder && holder->IsObject() && holder->Size() == 1;
            if (!oneObject) {
                if (strict) Fail(IString("Cannot read from: %s\nBad format.\n", path.c_str()));
                continue;
            }
            // The single member's name is the id and its value the object. The value is moved out
            // of document, which is not used afterwards.
            Json::Member& member = *holder->Members().begin();
            element->id = member.first;
            element->json = std::move(member.second);
            if (element->id.empty()) Fail(IString("Cannot read from: %s\nCannot find an ID.\n", path.c_str()));
            // The map is not cleared by this method, so an id also conflicts with one from an
            // earlier folder loaded into the same container.
            if (elements.count(element->id))
                Fail(IString("Cannot read from: %s\nID conflict: %s\n", path.c_str(), element->id.c_str()));
        } else {
            element->json = std::move(document);
        }
        element->folder = FolderPart(path);
        element->path = path;
        if (idsRequired) elements.emplace(element->id, std::move(element));
        else ordered.push_back(std::move(element));
    }
}

// Adds one entry to the target's dependents and one to the element's pending count. The two must
// stay in step: linking the same pair twice makes pending 2, and Sort takes it down twice. An
// object cannot follow itself, and the target must already be loaded.
void TopoData::Link(const ElementPtr& element, const std::string& targetId)
{
    auto it = elements.find(targetId);
    if (it == elements.end() || it->second == element)
        Fail(IString("Cannot make link from \"%s\" to \"%s\".\n", element->id.c_str(), targetId.c_str()));
    it->second->dependents.push_back(element.get());
    ++element->pending;
}

void TopoData::LinkBy(const char* linkKey)
{
    for (auto& entry : elements) {
        // An object without the member, or with one that is not a string, simply gets no link.
        const Json* target = entry.second->json.IsObject() ? entry.second->json.TryGetMember(linkKey) : nullptr;
        if (target && target->IsString()) Link(entry.second, target->ToString());
    }
}

void TopoData::Sort()
{
    std::vector<ElementPtr> waiting;
    waiting.reserve(elements.size());
    // Moving the shared pointers leaves the elements at their addresses, so the plain pointers in
    // dependents stay valid.
    for (auto& entry : elements) waiting.push_back(std::move(entry.second));
    elements.clear();

    while (!waiting.empty()) {
        std::vector<ElementPtr> still;
        for (ElementPtr& element : waiting) {
            if (element->pending != 0) {
                still.push_back(std::move(element));
                continue;
            }
            // Counts drop during the pass, so a dependent later in id order can leave in the same
            // pass. If "a" and "c" both follow "b", the first pass emits "b" and "c" and the
            // second "a".
            for (TopoElement* dependent : element->dependents) --dependent->pending;
            ordered.push_back(std::move(element));
        }
        // A pass that emitted nothing would repeat forever. The ids listed are all those still
        // waiting, which includes objects that merely follow a member of the loop.
        if (still.size() == waiting.size()) {
            std::string ids;
            for (const ElementPtr& element : still) {
                if (!ids.empty()) ids += ", ";
                ids += element->id;
            }
            Fail(IString("Cannot load these contents in any dependence order (has a loop):\n") + IString(ids));
        }
        waiting = std::move(still);
    }
}

void TopoData::Clear()
{
    elements.clear();
    ordered.clear();
}
