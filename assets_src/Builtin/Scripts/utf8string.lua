-- UTF-8 helpers for scripts, as the global table utf8string (Lua strings are byte strings).
-- Characters are counted the same way everywhere: a well-formed sequence is one character, and
-- every byte that does not start one is a character of its own, so no input raises an error.
-- Negative positions count from the end, as in string.sub.

local byte, char, sub, concat, floor = string.byte, string.char, string.sub, table.concat, math.floor

utf8string = {}

-- The length in bytes of the character starting at byte i (1 for a malformed byte).
local function charLength(s, i)
    local c = byte(s, i)
    if c == nil then return 0 end
    local length, minimum
    if c < 0x80 then return 1
    elseif c >= 0xC2 and c <= 0xDF then length, minimum = 2, 0x80
    elseif c >= 0xE0 and c <= 0xEF then length, minimum = 3, 0x800
    elseif c >= 0xF0 and c <= 0xF4 then length, minimum = 4, 0x10000
    else return 1 end
    local code = c % (2 ^ (7 - length))
    for k = 1, length - 1 do
        local b = byte(s, i + k)
        if b == nil or b < 0x80 or b > 0xBF then return 1 end
        code = code * 64 + (b - 0x80)
    end
    if code < minimum or code > 0x10FFFF or (code >= 0xD800 and code <= 0xDFFF) then return 1 end
    return length
end
utf8string.charlength = charLength

-- The number of characters of s.
function utf8string.len(s)
    local count, i, n = 0, 1, #s
    while i <= n do
        i = i + charLength(s, i)
        count = count + 1
    end
    return count
end

-- Whether s is well-formed UTF-8 throughout.
function utf8string.isvalid(s)
    local i, n = 1, #s
    while i <= n do
        local length = charLength(s, i)
        if length == 1 and byte(s, i) >= 0x80 then return false end
        i = i + length
    end
    return true
end

-- The byte offsets at which the characters of s start.
local function starts(s)
    local list, i, n = {}, 1, #s
    while i <= n do
        list[#list + 1] = i
        i = i + charLength(s, i)
    end
    return list
end

-- Characters i to j of s (both inclusive; j defaults to the last).
function utf8string.sub(s, i, j)
    local list = starts(s)
    local count = #list
    i = i or 1
    j = j or -1
    if i < 0 then i = count + i + 1 end
    if j < 0 then j = count + j + 1 end
    if i < 1 then i = 1 end
    if j > count then j = count end
    if i > j then return "" end
    local last = (j < count) and (list[j + 1] - 1) or #s
    return sub(s, list[i], last)
end

-- Iterates over the characters of s: for position, text in utf8string.chars(s) do ... end
function utf8string.chars(s)
    local i, position = 1, 0
    return function()
        if i > #s then return nil end
        local length = charLength(s, i)
        local text = sub(s, i, i + length - 1)
        i = i + length
        position = position + 1
        return position, text
    end
end

-- The code point of the character at character position n (default 1); a malformed byte gives
-- its byte value; nil past the end.
function utf8string.codepoint(s, n)
    n = n or 1
    local list = starts(s)
    if n < 0 then n = #list + n + 1 end
    local i = list[n]
    if i == nil then return nil end
    local length = charLength(s, i)
    local c = byte(s, i)
    if length == 1 then return c end
    local code = c % (2 ^ (7 - length))
    for k = 1, length - 1 do code = code * 64 + (byte(s, i + k) - 0x80) end
    return code
end

-- The UTF-8 text of the given code points; a value outside 0..0x10FFFF, or a surrogate, raises.
function utf8string.char(...)
    local parts = {}
    for k = 1, select("#", ...) do
        local code = select(k, ...)
        if type(code) ~= "number" or code < 0 or code > 0x10FFFF or code ~= floor(code)
            or (code >= 0xD800 and code <= 0xDFFF) then
            error("utf8string.char: invalid code point " .. tostring(code), 2)
        end
        if code < 0x80 then parts[k] = char(code)
        elseif code < 0x800 then
            parts[k] = char(0xC0 + floor(code / 64), 0x80 + code % 64)
        elseif code < 0x10000 then
            parts[k] = char(0xE0 + floor(code / 4096), 0x80 + floor(code / 64) % 64, 0x80 + code % 64)
        else
            parts[k] = char(0xF0 + floor(code / 262144), 0x80 + floor(code / 4096) % 64,
                0x80 + floor(code / 64) % 64, 0x80 + code % 64)
        end
    end
    return concat(parts)
end

-- s with its characters in reverse order.
function utf8string.reverse(s)
    local list = starts(s)
    local parts = {}
    for k = #list, 1, -1 do
        local i = list[k]
        parts[#parts + 1] = sub(s, i, i + charLength(s, i) - 1)
    end
    return concat(parts)
end

string.utf8len = utf8string.len
string.utf8sub = utf8string.sub
