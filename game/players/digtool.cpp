/*
 * Answers what digging and placing ask: whether a stack can dig or strip a block, how fast it
 * digs, which way a placement faces and whether a unit is near enough. The functions read the
 * player, stack and block without changing them. ReadDigLevels turns enchantments into levels, and
 * its efficiency level is what DigSpeed takes as an argument.
 */
#include "players/digtool.h"

#include <cmath>
#include <string>

#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"

namespace PlayerNS {

namespace {

int32_t EnchantmentId(const char* name) { return RootRegistry(ModKind::ENCHANTMENT).FindID(name); }

bool NeverBreaks(const Item& item)
{
    return g_itemRegistry && item.id > 0 && item.id <= g_itemRegistry->ItemCount() &&
           g_itemRegistry->Row(item.id).isNoBreaking;
}

} // namespace

DigLevels ReadDigLevels(const ItemStack& stack)
{
    DigLevels levels;
    const int32_t efficiency = EnchantmentId("efficiency");
    const int32_t fortune = EnchantmentId("fortune");
    const int32_t silkTouch = EnchantmentId("silk_touch");
    for (const EnchantmentNS::Entity& e : stack.GetEnchantments()) {
        // Only the low four bits count, so a stored 18 gives level 2; of duplicate enchantments
        // the last wins.
        const int32_t level = static_cast<int32_t>(e.level) & 15;
        if (e.id <= 0) continue;
        if (e.id == efficiency) levels.efficiency = level;
        else if (e.id == fortune) levels.fortune = level;
        else if (e.id == silkTouch) levels.silkTouch = level;
    }
    return levels;
}

bool ToolDigsBlock(const ItemStack& stack, const BlockNS::BlockData& block, const std::string& toolType)
{
    const Item& item = stack.GetItem();
    // Tested before isFragile, so a worn unbreakable tool is refused even fragile blocks: hardness
    // 120 needs a durability of at least 2.
    if (NeverBreaks(item) && stack.GetDurable() < static_cast<double>(block.hardness / 60)) return false;
    if (block.isFragile) return true;
    return toolType == block.toolTypeName && item.toolGrade >= block.mineGrade;
}

bool ToolDigsBlock(const ItemStack& stack, const BlockNS::BlockData& block)
{
    return ToolDigsBlock(stack, block, stack.GetItem().toolType);
}

float DigSpeed(const Entity& player, const ItemStack& stack, int32_t efficiencyLevel)
{
    // Each level adds a quarter: level 2 with item efficiency 4 and rate 1 gives 6.
    const float base = static_cast<float>(static_cast<float>(efficiencyLevel) * 0.25f + 1.0f) * stack.GetItem().efficiency;
    const float speed = static_cast<float>(static_cast<double>(base) * player.digSpeedRate);
    return std::isfinite(speed) && speed > 0.0f ? speed : 0.0f;
}

// The low two bits tell where the unit lies from the player: 0 left, 1 right, 2 above, 3 below.
// Bit 4 means the player's centre is right of the unit's, bit 8 below it. From centre (100, 100),
// unit (8, 5) has its centre at (136, 88), giving 8 | 1 = 9.
int32_t PlaceFacing(const Entity& player, int32_t x, int32_t y)
{
    const double cx = player.x + player.width / 2;
    const double cy = player.y + player.height / 2;
    const double bx = x * 16.0 + 8.0;
    const double by = y * 16.0 + 8.0;
    int32_t f = 0;
    if (cx > bx) f = 4;
    if (cy > by) f |= 8;
    const double a = std::atan2(by - cy, bx - cx);
    if (std::fabs(a) < 0.78539816339745)
        f |= 1;
    else if (std::fabs(a) > 2.35619449019235) {
    } else if (a < 0)
        f |= 2;
    else
        f |= 3;
    return f;
}

bool IsAxe(const ItemStack& stack)
{
    const Item& item = stack.GetItem();
    return stack.GetStackSize() > 0 && item.type == TOOLS && item.toolType == "AXE";
}

bool AxeStrips(const BlockNS::BlockData& block)
{
    const int32_t wood = g_wellKnownBlocks.subGroupWood;
    // Without wood > 0, an unset id of 0 would match blocks whose subGroup is 0.
    return wood > 0 && block.subGroup == wood && block.transformId > 0;
}

namespace {

// Measures centre to centre in a circle, edge included: offsets 48 and 64 are just within a reach
// of 80.
bool UnitWithin(const Entity& player, int32_t x, int32_t y, double reach)
{
    const double cx = player.x + static_cast<double>(player.width / 2);
    const double cy = player.y + static_cast<double>(player.height / 2);
    if (!std::isfinite(cx) || !std::isfinite(cy)) return false;
    const double dx = 16.0 * x + 8.0 - cx;
    const double dy = 16.0 * y + 8.0 - cy;
    return dx * dx + dy * dy <= reach * reach;
}

} // namespace

bool UnitWithinReach(const Entity& player, int32_t x, int32_t y) { return UnitWithin(player, x, y, BLOCK_REACH); }

bool UnitWithinPointerReach(const Entity& player, int32_t x, int32_t y)
{
    return UnitWithin(player, x, y, POINTER_REACH);
}

} // namespace PlayerNS
