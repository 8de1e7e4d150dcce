#pragma once
// The two things every kind of AI definition inherits from the AI it names as "defaultAI": its
// place in the registry (the parent must be defined first, so a chain can never loop) and the
// user-data type its objects carry.
#include <cstdint>
#include <string>

namespace Kelvane {
class Json;
}
class NameIdMapper;

// The id of the AI a definition names as "defaultAI" in names, or 0 when it names none. An AI
// naming itself, or one defined after it, is refused (std::runtime_error).
int ReadDefaultAI(const NameIdMapper& names, int id, const std::string& name, const Kelvane::Json& definition);

// The user-data type an AI's objects carry: a new type of the definition's "modData" fields on top
// of parentType when it declares them, else parentType when that is a type, else current.
// kindWord names the objects' kind in the new type's name ("NpcEntity", "ModUI", ...).
int32_t InheritedUserDataType(const Kelvane::Json& definition, int32_t parentType, int32_t current,
                              const std::string& modId, const char* kindWord, const std::string& name);
