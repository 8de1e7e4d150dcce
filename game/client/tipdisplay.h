#pragma once
// TipNS::TipDisplay: the client's floating tips, drawn after the world -- the text tips in their
// twenty slots (FloatingTexts: items collected, experience, levels, the server's and scripts'
// texts) and the rising numbers (NumberTips: damage, healing, mana). The tip records of
// client-bound 20 and 21 arrive here checked by the packet reader.
//
// The texts of item, experience and level tips are the current language's LANG_COLLECT_ITEM (the
// item's name and the count), LANG_EXP_ADD_POINT (the amount) and LANG_LEVEL_UP (the level), of
// which only the expected conversions apply (TipNS::FormatTipText). Main thread only.
#include <cstdint>
#include <string>

#include "client/floatingtexts.h"
#include "client/numbertips.h"
#include "tips/tiprecord.h"

namespace TipNS {

class TipDisplay {
public:
    TipDisplay();

    // Client-bound 20: kind 1 an item tip in a colour drawn from the item's type (three draws of
    // the game's generator), 2 experience in yellow, 3 a level in green; other kinds nothing.
    // The item of kind 1 must be registered (the reader checks): an unknown one shows nothing.
    void AddTextRecord(const TipRecord& record);
    // Client-bound 21: kind 4 damage (orange; critical from extra's low byte), 5 healing (green),
    // 6 mana (blue); other kinds nothing.
    void AddNumberRecord(const TipRecord& record);
    // A text of the server (client-bound 96) or a script: nothing for an empty one.
    void AddTextTip(double x, double y, const std::string& text, uint8_t red, uint8_t green, uint8_t blue);

    void Update();
    void Clear();
    void LoadNumberFont() { m_numbers.LoadNumberFont(); }
    void DrawAll(double cameraX, double cameraY) const;

    // The text of an item, experience or level slot.
    static std::string TextOf(const FloatingTexts::Slot& slot);

    FloatingTexts& Texts() { return m_texts; }
    const FloatingTexts& Texts() const { return m_texts; }
    NumberTips& Numbers() { return m_numbers; }
    const NumberTips& Numbers() const { return m_numbers; }

private:
    FloatingTexts m_texts;
    NumberTips m_numbers;
};

} // namespace TipNS
