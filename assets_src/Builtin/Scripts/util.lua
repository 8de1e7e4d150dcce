-- Script utilities: clone (deep copy), __dump (the readable text of any value, used by print for
-- values that are neither strings nor numbers) and a few string and table helpers.

local type, pairs, next, tostring, getmetatable, setmetatable, rawget =
    type, pairs, next, tostring, getmetatable, setmetatable, rawget
local format, rep, concat, sort = string.format, string.rep, table.concat, table.sort

-- A deep copy of value. Tables shared inside value stay shared in the copy, cycles are kept, and
-- metatables are shared with the original rather than copied.
function clone(value)
    local copies = {}
    local function copy(v)
        if type(v) ~= "table" then return v end
        local done = copies[v]
        if done ~= nil then return done end
        local result = {}
        copies[v] = result
        for key, item in next, v do
            result[copy(key)] = copy(item)
        end
        return setmetatable(result, getmetatable(v))
    end
    return copy(value)
end

local function keyOrder(a, b)
    local ta, tb = type(a), type(b)
    if ta ~= tb then
        if ta == "number" then return true end
        if tb == "number" then return false end
        return ta < tb
    end
    if ta == "number" or ta == "string" then return a < b end
    return tostring(a) < tostring(b)
end

local function isIdentifier(key)
    return type(key) == "string" and key:match("^[%a_][%w_]*$") ~= nil
end

local dumpMaxDepth = 8

-- The text of a value: tables as { key = value, ... } with keys in a stable order, nested tables
-- indented, cycles shown as <cycle> and nesting past maxDepth as {...}.
function __dump(value, maxDepth)
    maxDepth = maxDepth or dumpMaxDepth
    local open = {}
    local function dumpValue(v, depth, quoted)
        local t = type(v)
        if t == "string" then return quoted and format("%q", v) or v end
        if t ~= "table" then return tostring(v) end
        local mt = getmetatable(v)
        if mt ~= nil and rawget(mt, "__tostring") ~= nil then return tostring(v) end
        if open[v] then return "<cycle>" end
        if next(v) == nil then return "{}" end
        if depth >= maxDepth then return "{...}" end
        open[v] = true
        local keys = {}
        for key in pairs(v) do keys[#keys + 1] = key end
        sort(keys, keyOrder)
        local pad = rep("  ", depth + 1)
        local lines = {}
        for i, key in ipairs(keys) do
            local name
            if isIdentifier(key) then name = key
            else name = "[" .. dumpValue(key, depth + 1, true) .. "]" end
            lines[i] = pad .. name .. " = " .. dumpValue(v[key], depth + 1, true) .. ","
        end
        open[v] = nil
        return "{\n" .. concat(lines, "\n") .. "\n" .. rep("  ", depth) .. "}"
    end
    return dumpValue(value, 0, false)
end

-- Splits s at every occurrence of the plain separator; empty pieces are kept.
function string.split(s, separator)
    local pieces = {}
    if separator == nil or separator == "" then
        for i = 1, #s do pieces[i] = s:sub(i, i) end
        return pieces
    end
    local start = 1
    while true do
        local from, to = s:find(separator, start, true)
        if from == nil then break end
        pieces[#pieces + 1] = s:sub(start, from - 1)
        start = to + 1
    end
    pieces[#pieces + 1] = s:sub(start)
    return pieces
end

function string.trim(s)
    return (s:gsub("^%s+", ""):gsub("%s+$", ""))
end

function string.startswith(s, prefix)
    return s:sub(1, #prefix) == prefix
end

function string.endswith(s, suffix)
    return suffix == "" or s:sub(-#suffix) == suffix
end

-- The keys of t, in a stable order.
function table.keys(t)
    local keys = {}
    for key in pairs(t) do keys[#keys + 1] = key end
    sort(keys, keyOrder)
    return keys
end

-- The number of entries of t, whatever its keys.
function table.count(t)
    local count = 0
    for _ in pairs(t) do count = count + 1 end
    return count
end
