-- A look into the chest the window was opened for: nine cells showing its first nine slots.
-- Only the server hooks cells to the chest; the client's cells show what the server mirrors.
function OnLoad()
    for i = 0, 8 do
        self:AddCell(i + 1, 16 + 48 * i, 32, 46, 46)
    end
    local chest = self.hookData.blockEntityRef.ref
    if netMode == NET_MODE_SERVER and chest ~= nil then
        for i = 0, 8 do
            if i < chest.slotCount then
                self:GetCell(i + 1):HookBlockEntitySlot(chest:GetSlot(i + 1))
            end
        end
    end
end
