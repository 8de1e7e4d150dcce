-- The commands' answers: the mod's texts with their "%s" places filled in order. A text is never
-- read as a format, so a translator's stray '%' cannot reach string.format.
local cmdtext = {}

function cmdtext.Fill(text, ...)
    local values = { ... }
    local used = 0
    return (text:gsub("%%([%%s])", function(c)
        if c == "%" then return "%" end
        used = used + 1
        local v = values[used]
        if v == nil then return "" end
        return tostring(v)
    end))
end

function cmdtext.Text(key, ...)
    return cmdtext.Fill(LangUtils.ModText(key), ...)
end

-- The middle of a unit, in pixels.
function cmdtext.UnitCentre(x, y)
    return math.floor(x) * 16 + 8, math.floor(y) * 16 + 8
end

return cmdtext
