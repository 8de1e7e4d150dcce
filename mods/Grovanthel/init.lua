-- The base mod's entry script. The client and server machines each make one GrovanthelMod and
-- call its hooks: init and start once, preUpdate and update every tick, render every frame, exit
-- when the machine stops.
local GrovanthelMod = class("GrovanthelMod")

function GrovanthelMod:ctor()
    self.ticks = 0
    self.side = "?"
end

function GrovanthelMod:init()
    local mod = Mod.current
    self.side = netMode == NET_MODE_CLIENT and "client" or "server"
    print(string.format("%s %s (%s) starts on the %s side", mod.displayName, mod.version, mod.modId, self.side))
end

function GrovanthelMod:start()
    -- The side's script random numbers: a die roll and a coin toss.
    self.die = Utils.RandIntArea(1, 6)
    self.coin = Utils.RandTry(2)
    Log.debug(string.format("%s: rolled %d, coin %s", self.side, self.die, tostring(self.coin)))
end

function GrovanthelMod:update()
    self.ticks = self.ticks + 1
end

function GrovanthelMod:exit()
    Log.debug(string.format("%s: leaving after %d ticks", self.side, self.ticks))
end

return GrovanthelMod
