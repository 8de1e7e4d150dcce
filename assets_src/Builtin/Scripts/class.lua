-- Classes for scripts: class(name[, base]) makes a class table whose new(...) builds an instance
-- and runs its ctor(...). A class reaches its base through `super`; instances reach their class
-- through `class`. Metamethods (__tostring, __add, ...) are inherited as well.

local setmetatable, getmetatable, rawget, type, tostring, error, ipairs =
    setmetatable, getmetatable, rawget, type, tostring, error, ipairs

local inheritedMetamethods = {
    "__tostring", "__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm",
    "__concat", "__len", "__eq", "__lt", "__le", "__call",
}

function class(name, base)
    if base ~= nil and type(base) ~= "table" then
        error("class '" .. tostring(name) .. "': the base class must be a class table, got " .. type(base), 2)
    end
    local cls = {}
    cls.__cname = name
    cls.__index = cls
    if base ~= nil then
        cls.super = base
        setmetatable(cls, { __index = base })
        for _, key in ipairs(inheritedMetamethods) do
            if rawget(cls, key) == nil and base[key] ~= nil then cls[key] = base[key] end
        end
    end
    cls.new = function(...)
        local instance = setmetatable({}, cls)
        instance.class = cls
        local ctor = cls.ctor
        if ctor ~= nil then ctor(instance, ...) end
        return instance
    end
    return cls
end

-- Whether value is an instance of cls or of a class derived from it.
function iskindof(value, cls)
    if type(value) ~= "table" or type(cls) ~= "table" then return false end
    local current = getmetatable(value)
    while current ~= nil do
        if current == cls then return true end
        current = rawget(current, "super")
    end
    return false
end
