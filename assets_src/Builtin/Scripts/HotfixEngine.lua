-- Development hot update of scripts. init({{rootName, folder}, ...}) names the roots whose modules
-- may be reloaded; run() reloads every loaded module of those roots whose code changed since it
-- was last seen, and patches the module's table in place so that everything holding it sees the
-- new functions while keeping its data.

local HotfixEngine = {}

local roots = {}
local seenCode = {}

local function prefixOf(rootName)
    return (rootName:gsub("/", ".")) .. "."
end

local function inRoots(name)
    if type(name) ~= "string" then return false end
    for _, root in ipairs(roots) do
        if name:sub(1, #root.prefix) == root.prefix then return true end
    end
    return false
end

local function codeOf(name)
    local ok, code = pcall(__get_code, name)
    if ok then return code end
    return nil
end

-- Functions of the new table replace the old ones; nested tables are patched the same way; other
-- values are added when the old table lacks them and kept otherwise (they hold the module's state).
local function patch(old, new, visited)
    if visited[old] then return end
    visited[old] = true
    for key, value in pairs(new) do
        local current = rawget(old, key)
        if type(value) == "function" then
            rawset(old, key, value)
        elseif type(value) == "table" and type(current) == "table" then
            patch(current, value, visited)
        elseif current == nil then
            rawset(old, key, value)
        end
    end
end

function HotfixEngine.init(list)
    roots = {}
    seenCode = {}
    for _, pair in ipairs(list or {}) do
        local name = pair[1]
        if type(name) == "string" and name ~= "" then
            roots[#roots + 1] = { name = name, folder = pair[2], prefix = prefixOf(name) }
        end
    end
    HotfixEngine.snapshot()
end

-- Remembers the code of every loaded module of the roots that is not known yet.
function HotfixEngine.snapshot()
    for name in pairs(package.loaded) do
        if inRoots(name) and seenCode[name] == nil then seenCode[name] = codeOf(name) end
    end
end

-- Reloads the changed modules; returns the list of the names that were updated.
function HotfixEngine.run()
    local names = {}
    for name in pairs(package.loaded) do
        if inRoots(name) then names[#names + 1] = name end
    end
    table.sort(names)
    local updated = {}
    for _, name in ipairs(names) do
        local code = codeOf(name)
        local known = seenCode[name]
        if code ~= nil and known ~= nil and code ~= known then
            seenCode[name] = code
            local chunk, compileError = loadstring(code, name)
            if chunk == nil then
                print("[Hotfix] " .. name .. " does not compile: " .. tostring(compileError))
            else
                local ok, result = pcall(chunk, name)
                if not ok then
                    print("[Hotfix] " .. name .. " failed: " .. tostring(result))
                else
                    local old = package.loaded[name]
                    if type(old) == "table" and type(result) == "table" then
                        patch(old, result, {})
                    elseif result ~= nil then
                        package.loaded[name] = result
                    end
                    updated[#updated + 1] = name
                    print("[Hotfix] updated " .. name)
                end
            end
        elseif code ~= nil and known == nil then
            seenCode[name] = code
        end
    end
    return updated
end

return HotfixEngine
