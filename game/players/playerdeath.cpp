// The death message (a text of the reason in the current language, the victim's name first) and the
// killer's "OnKillNpc" hooks.
#include <string>
#include <vector>

#include "content/gamerandom.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "players/playerserver.h"
#include "players/playerscripts.h"

namespace PlayerNS {

namespace {

// One reason's texts lie under consecutive language keys, from firstKey to firstKey + count - 1.
// With LANG_DEATH_FALL and 4 the last usable key is LANG_DEATH_FALL + 3, so a text added or
// removed there needs its count changed too.
struct ReasonTexts {
    int32_t reason;
    int32_t firstKey;
    int32_t count;
};

// The reasons whose texts take only the victim's name; several texts are picked among at random.
constexpr ReasonTexts PLAIN_REASONS[] = {
    {REASON_UNKNOWN, LANG_DEATH_UNKNOWN, 4}, {REASON_SUICIDE, LANG_DEATH_SELF, 5}, {REASON_FALL, LANG_DEATH_FALL, 4},
    {REASON_DROWN, LANG_DEATH_DROWN, 3},     {REASON_BOOM, LANG_DEATH_BOOM, 3},    {REASON_BURN, LANG_DEATH_FIRE, 3},
    {REASON_LAVA, LANG_DEATH_LAVA, 2},       {REASON_STARVE, LANG_DEATH_HUNGER, 2}, {REASON_BUFF, LANG_DEATH_BUFF, 2},
    {REASON_POISON, LANG_DEATH_POISON, 3},
};

std::string Name(LangTable table, int32_t id) { return LanguageStore::GetInstance().Get(table, id).Str(); }

} // namespace

// Tries the table of plain reasons first and returns from it on a match. Other reasons go through
// the switch, which needs names looked up from the source. A reason whose names can't all be found
// still gets a message, the general one at the end.
std::string PlayerServer::DeathMessage(const DamageSource& source, const Entity& victim)
{
    const LanguageStore& texts = LanguageStore::GetInstance();
    const std::string name = victim.account.name.Str();
    for (const ReasonTexts& r : PLAIN_REASONS) {
        if (r.reason != source.reason) continue;
        // A reason with one text uses firstKey directly and takes no random draw.
        const int32_t key = r.count > 1 ? r.firstKey + NextRandom(r.count) : r.firstKey;
        return FillInText(texts.Text(key).Str(), name);
    }
    // The reasons that name who or what did it: only while that still resolves.
    const Entity* attacker = source.reason == REASON_PLAYER_PROJECTILE || source.reason == REASON_PLAYER_ITEM ||
                                     source.reason == REASON_PLAYER
                                 ? Resolve(source.source)
                                 : nullptr;
    // Stays 0 for the other reasons and when no NPC links are set, so the cases below need only
    // test for a type above 0.
    const int32_t npcType = (source.reason == REASON_NPC_PROJECTILE || source.reason == REASON_NPC_ITEM ||
                             source.reason == REASON_NPC) &&
                                    m_npcLinks != nullptr
                                ? m_npcLinks->LiveNpcType(source.source)
                                : 0;
    // A case returns only when it has every name its text takes; otherwise it breaks to the
    // general text below. For example, REASON_NPC_ITEM with npcType 5 but extra 0 leaves the
    // switch instead of naming an item 0.
    switch (source.reason) {
    case REASON_PROJECTILE:
        // What extra holds depends on the reason: a projectile id here and in the other projectile
        // cases, an item id in the item cases. It is used only above 0.
        if (source.extra > 0)
            return FillInText(texts.Text(LANG_DEATH_PROJECTILE).Str(), {name, Name(LangTable::PROJECTILE_NAME, source.extra)});
        break;
    case REASON_PLAYER_PROJECTILE:
        if (attacker && source.extra > 0)
            return FillInText(texts.Text(LANG_DEATH_PLAYER_PROJECTILE).Str(),
                              {name, attacker->account.name.Str(), Name(LangTable::PROJECTILE_NAME, source.extra)});
        break;
    case REASON_PLAYER_ITEM:
        if (attacker && source.extra > 0)
            return FillInText(texts.Text(LANG_DEATH_PLAYER_TOOL).Str(),
                              {name, attacker->account.name.Str(), Name(LangTable::ITEM_NAME, source.extra)});
        break;
    case REASON_PLAYER:
        if (attacker) return FillInText(texts.Text(LANG_DEATH_PLAYER).Str(), {name, attacker->account.name.Str()});
        break;
    case REASON_NPC_PROJECTILE:
        if (npcType > 0 && source.extra > 0)
            return FillInText(texts.Text(LANG_DEATH_NPC_PROJECTILE).Str(),
                              {name, Name(LangTable::NPC_NAME, npcType), Name(LangTable::PROJECTILE_NAME, source.extra)});
        break;
    case REASON_NPC_ITEM:
        if (npcType > 0 && source.extra > 0)
            return FillInText(texts.Text(LANG_DEATH_NPC_TOOL).Str(),
                              {name, Name(LangTable::NPC_NAME, npcType), Name(LangTable::ITEM_NAME, source.extra)});
        break;
    case REASON_NPC:
        if (npcType > 0) return FillInText(texts.Text(LANG_DEATH_NPC).Str(), {name, Name(LangTable::NPC_NAME, npcType)});
        break;
    // Reasons found neither in the table nor in a case above; this text differs from the one for a
    // known reason with a missing name.
    default: return FillInText(texts.Text(LANG_DEATH_ONLY).Str(), name);
    }
    // Reached only through a break above, when the attacker, the NPC type or the id in extra was
    // missing.
    return FillInText(texts.Text(LANG_DEATH_KILLED).Str(), name);
}

// The killer is looked up again by id, and when no live player answers to it, no hook runs.
void PlayerServer::RunKillNpcHooks(int32_t playerId, NpcNS::Entity& npc)
{
    if (Entity* player = ResolveLive(playerId)) RunHooksWithNpc(*player, {}, Hook::OnKillNpc, npc);
}

} // namespace PlayerNS
