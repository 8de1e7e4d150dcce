/*
 * Builds the Lua source that the game machines run at start; it only assembles text and runs none
 * of it. Class and entry code come from "%s" templates that Fill completes in order, so each
 * template and the list of parts passed for it must change together. Loader chunks are formatted
 * line by line instead. Names are pasted in without escaping, so IsLuaName and IsModuleName are
 * the tests for a mod id or module name before it gets here.
 */
#include "scripting/generatedcode.h"

#include "type/kvstring.h"

using Kelvane::IString;

namespace {

// Eight slots: kind three times, constructor body, kind, ensure body, kind twice. The ensure
// bodies use the parameter names _m (instance) and n (native object), so renaming these here
// breaks every layout.
const char* const kModTemplate = "Mod%s = class(\"Mod%s\") \nfunction Mod%s:__init() \n%s end \n"
                                 "local function __Mod%s_EnsureData(_m, n) \n%s end \n"
                                 "GlobalHook.add(\"__Mod%s_EnsureData\", __Mod%s_EnsureData) \n";
const char* const kGlobalTemplate = "Global%s = class(\"Global%s\") \nfunction Global%s:__init() \n%s end \n"
                                    "local function __Global%s_EnsureData(_m, n) \n%s end \n"
                                    "GlobalHook.add(\"__Global%s_EnsureData\", __Global%s_EnsureData) \n";

// The head takes three texts and each of the six clauses five, 33 in all. Each hook is stored as a
// {method, object} pair, and a method the entry object lacks adds no hook.
const char* const kInitEntry =
    "local mm_%s = require(\"%s.%s\").new() "
    "if mm_%s.init ~= nil then GlobalHook.add(\"%s/%s/init\", {mm_%s.init, mm_%s}) end "
    "if mm_%s.start ~= nil then GlobalHook.add(\"%s/%s/start\", {mm_%s.start, mm_%s}) end "
    "if mm_%s.update ~= nil then GlobalHook.add(\"%s/%s/update\", {mm_%s.update, mm_%s}) end "
    "if mm_%s.preUpdate ~= nil then GlobalHook.add(\"%s/%s/preUpdate\", {mm_%s.preUpdate, mm_%s}) end "
    "if mm_%s.render ~= nil then GlobalHook.add(\"%s/%s/render\", {mm_%s.render, mm_%s}) end "
    "if mm_%s.exit ~= nil then GlobalHook.add(\"%s/%s/exit\", {mm_%s.exit, mm_%s}) end ";
// Same slot pattern with four clauses: 3 + 4 * 5 = 23 texts.
const char* const kWorldGenEntry =
    "local mm_%s = require(\"%s.%s\").new() "
    "if mm_%s.init ~= nil then GlobalHook.add(\"%s/%s/init\", {mm_%s.init, mm_%s}) end "
    "if mm_%s.startGenChunk ~= nil then GlobalHook.add(\"%s/%s/startGenChunk\", {mm_%s.startGenChunk, mm_%s}) end "
    "if mm_%s.onSetBlockEntityFormat ~= nil then GlobalHook.add(\"%s/%s/onSetBlockEntityFormat\", "
    "{mm_%s.onSetBlockEntityFormat, mm_%s}) end "
    "if mm_%s.exit ~= nil then GlobalHook.add(\"%s/%s/exit\", {mm_%s.exit, mm_%s}) end ";

// Fills each "%s" of the template in turn with the next text.
std::string Fill(const char* format, const std::vector<const std::string*>& parts)
{
    // Inserted text is not scanned again, so a "%s" inside a part stays as it is. With too few
    // parts, at() throws std::out_of_range; surplus parts are ignored.
    std::string out;
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += *parts.at(next++);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

const std::vector<ScriptClassLayout>& ModClassLayouts()
{
    // The stored field cannot be derived from the kind (Item uses itemStack), so each row spells
    // out its bodies.
    static const std::vector<ScriptClassLayout> layouts{
        {"Npc", "self.npc = nil self.syncData = nil", "_m.npc = n _m.syncData = n.syncData"},
        {"Item", "self.itemStack = nil self.syncData = nil", "_m.itemStack = n _m.syncData = n.syncData"},
        {"Projectile", "self.projectile = nil self.syncData = nil", "_m.projectile = n _m.syncData = n.syncData"},
        {"Effect", "self.effect = nil self.syncData = nil", "_m.effect = n _m.syncData = n.syncData"},
        {"Buff", "self.buff = nil self.syncData = nil", "_m.buff = n _m.syncData = n.syncData"},
        {"BlockEntity", "self.blockEntity = nil self.syncData = nil", "_m.blockEntity = n _m.syncData = n.syncData"},
        {"Enchantment", "self.enchantment = nil self.syncData = nil", "_m.enchantment = n _m.syncData = n.syncData"},
        {"Player", "self.player = nil self.syncData = nil", "_m.player = n _m.syncData = n.syncData"},
    };
    return layouts;
}

const std::vector<ScriptClassLayout>& GlobalClassLayouts()
{
    // The global classes keep no syncData: their hook stores just the native object.
    static const std::vector<ScriptClassLayout> layouts{
        {"Npc", "self.npc = nil", "_m.npc = n"},
        {"Item", "self.itemStack = nil", "_m.itemStack = n"},
        {"Projectile", "self.projectile = nil", "_m.projectile = n"},
        {"Effect", "self.effect = nil", "_m.effect = n"},
        {"Buff", "self.buff = nil", "_m.buff = n"},
        {"BlockEntity", "self.blockEntity = nil", "_m.blockEntity = n"},
        {"Enchantment", "self.enchantment = nil", "_m.enchantment = n"},
        {"Player", "self.player = nil", "_m.player = n"},
    };
    return layouts;
}

// For Npc with global false this yields class ModNpc, whose constructor sets self.npc and
// self.syncData to nil, and the hook "__ModNpc_EnsureData".
std::string ClassCode(bool global, const ScriptClassLayout& layout)
{
    const std::string kind = layout.kind;
    const std::string init = layout.initBody;
    const std::string ensure = layout.ensureBody;
    return Fill(global ? kGlobalTemplate : kModTemplate, {&kind, &kind, &kind, &init, &kind, &ensure, &kind, &kind});
}

const std::string& AllClassCode()
{
    // Each class adds one local function to the shared chunk, 16 in all, which must stay under
    // Lua's limit of 200 locals per function.
    static const std::string code = [] {
        std::string all;
        for (const ScriptClassLayout& layout : ModClassLayouts()) all += ClassCode(false, layout);
        for (const ScriptClassLayout& layout : GlobalClassLayouts()) all += ClassCode(true, layout);
        return all;
    }();
    return code;
}

// With number 3, module "a.B" and event "Hit", the chunk requires a.B as __m3, adds "a.B/Hit" if
// __m3.Hit exists, then adds "a.B/__new".
std::string ListenerChunk(int number, const std::string& module, const std::vector<std::string>& events)
{
    std::string chunk = IString("local __m%d = require(\"%s\")\n", number, module.c_str()).Str();
    for (const std::string& event : events) {
        chunk += IString("if __m%d.%s ~= nil then GlobalHook.add(\"%s/%s\", __m%d.%s) end\n", number, event.c_str(),
                         module.c_str(), event.c_str(), number, event.c_str())
                     .Str();
    }
    chunk += IString("GlobalHook.add(\"%s/__new\", function() return __m%d.new() end)\n", module.c_str(), number).Str();
    return chunk;
}

const char* JsonSupportChunk()
{
    // The value of the global clone is read when this chunk runs, so clone must be defined by
    // then.
    return "function __praseJson(s) local t = JsonUtil.fromJson(s) return t end\n"
           "GlobalHook.add(\"__clone\", clone)\n"
           "GlobalHook.add(\"__praseJson\", __praseJson)\n";
}

std::string EntryChunk(const std::string& modId, bool worldGen)
{
    const std::string entry = worldGen ? "world_gen_init" : "init";
    // The head: (id, id, entry module, id); each clause: (id, id, entry module, id, id).
    std::vector<const std::string*> parts{&modId, &modId, &entry};
    // Must equal the number of "if" clauses in the chosen template: too few makes Fill throw.
    const int clauses = worldGen ? 4 : 6;
    for (int i = 0; i < clauses; ++i) {
        for (const std::string* p : {&modId, &modId, &entry, &modId, &modId}) parts.push_back(p);
    }
    return Fill(worldGen ? kWorldGenEntry : kInitEntry, parts);
}

const std::vector<const char*>& EntryHookNames(bool worldGen)
{
    // These names must match the hook suffixes in the entry templates. Their positions are not
    // GameVM::Hook values: update comes before preUpdate here, but after it in the enum.
    static const std::vector<const char*> init{"init", "start", "update", "preUpdate", "render", "exit"};
    static const std::vector<const char*> gen{"init", "startGenChunk", "onSetBlockEntityFormat", "exit"};
    return worldGen ? gen : init;
}

bool IsLuaName(const std::string& text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text) {
        // Plain ASCII ranges keep the answer independent of the locale and refuse the bytes of
        // non-ASCII UTF-8 letters.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsModuleName(const std::string& text)
{
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        // An empty part fails IsLuaName, which refuses "", ".a", "a." and "a..b". For "a.b" the
        // first pass checks "a", the second "b", and then no dot is left.
        if (!IsLuaName(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start))) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}
