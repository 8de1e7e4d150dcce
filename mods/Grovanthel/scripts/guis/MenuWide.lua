-- The wide menu: its cells are the menu's (OnLoad comes from the menu's script, its default); it
-- opens only for a player that is still there.
function CheckOnLoad()
    return self.hookData.playerRef.ref ~= nil
end
