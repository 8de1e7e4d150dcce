/*
 * Resolves what an AI definition takes from its parent: the parent's id and the type of its user
 * data. Both functions treat a definition that is not an object as one without the member.
 */
#include "content/aiinheritance.h"

#include <stdexcept>

#include "content/jsonids.h"
#include "content/nameidmapper.h"
#include "content/userdata.h"
#include "utils/kvjson.h"
#include "type/kvstring.h"

int ReadDefaultAI(const NameIdMapper& names, int id, const std::string& name, const Kelvane::Json& definition)
{
    const Kelvane::Json* fallback = definition.IsObject() ? definition.TryGetMember("defaultAI") : nullptr;
    if (fallback == nullptr) return 0;
    std::string parentName;
    JsonReadString(parentName, *fallback, true);
    const int parent = names.GetID(parentName);
    if (parent == id)
        throw std::runtime_error(Kelvane::IString("Cannot use AI itself as default AI: %s\n", parentName.c_str()).Str());
    // A parent needs a smaller id, so chains of parents cannot loop: AI 7 may inherit 3, but
    // naming 9 throws.
    if (parent > id)
        throw std::runtime_error(
            Kelvane::IString("AI \"%s\" Cannot inherit AI \"%s\".\n", name.c_str(), parentName.c_str()).Str());
    return parent;
}

int32_t InheritedUserDataType(const Kelvane::Json& definition, int32_t parentType, int32_t current,
                              const std::string& modId, const char* kindWord, const std::string& name)
{
    const Kelvane::Json* modData = definition.IsObject() ? definition.TryGetMember("modData") : nullptr;
    if (modData != nullptr) {
        if (g_userDataTypes == nullptr) throw std::runtime_error("The typed user data are not loaded.");
        return g_userDataTypes->DefineFromJson(*modData, parentType, modId, kindWord, name);
    }
    // Without modData a positive parent type wins: parent 4 and current 2 give 4, while parent 0
    // leaves 2.
    return parentType > 0 ? parentType : current;
}
