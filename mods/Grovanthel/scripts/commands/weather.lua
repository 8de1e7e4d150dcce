-- /weather [seconds]: the weather's time (60 ticks a second).
local cmdtext = require("cmdtext")

function RunCommand(source, seconds)
    MiscUtils.SetWeatherTime(math.floor(seconds * 60))
    source:Response(cmdtext.Text("cmd.weather", seconds))
end
