-- The menu window: a row of cells the player may put items into and take back. What is left in
-- them goes back to the player when the window closes.
CELLS = 4

function OnLoad()
    for i = 0, CELLS - 1 do
        self:AddCell(i + 1, 16 + 48 * i, 40, 46, 46)
    end
end
