-- /enchant <player> <enchantment> [level]: the enchantment on the player's held item.
local cmdtext = require("cmdtext")

function RunCommand(source, player, enchantment, level)
    local slot = player.backpackInventory:GetSlot(player.heldSlotIndex)
    if not slot:HasStack() then
        source:Response(cmdtext.Text("cmd.enchant_nothing", player.name))
        return
    end
    slot:GetStack():AddEnchantment(enchantment, level)
    source:Response(cmdtext.Text("cmd.enchant", LangUtils.EnchantmentName(enchantment), level, player.name))
end
