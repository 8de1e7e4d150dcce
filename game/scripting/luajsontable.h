#pragma once
// JSON values that live as Lua tables in the CLIENT and SERVER machines: each LuaJsonTableData
// gets its table when the machine of a side starts (a value made later waits for the next
// start). GameVMRef is the registry reference a side holds; it is freed in the machine it was
// taken in, and never into a later start of that machine.
#include <cstdint>

#include "utils/kvjson.h"

class GameVMRef {
public:
    GameVMRef() = default;
    explicit GameVMRef(bool server) : isServer(server) {}
    GameVMRef(const GameVMRef&) = delete;
    GameVMRef& operator=(const GameVMRef&) = delete;
    ~GameVMRef() { Free(); }

    // Takes the reference of the machine of its side as it runs now.
    void Set(int newRef);
    // Frees the reference when its machine is still in the start it was taken in; zeroes it.
    void Free();

    int ref = 0;
    bool isServer = false;

private:
    uint64_t m_startID = 0;
};

class LuaJsonTableData {
public:
    LuaJsonTableData();
    explicit LuaJsonTableData(Kelvane::Json value);
    ~LuaJsonTableData();
    LuaJsonTableData(const LuaJsonTableData&) = delete;
    LuaJsonTableData& operator=(const LuaJsonTableData&) = delete;

    Kelvane::Json value;
    GameVMRef clientRef{false};
    GameVMRef serverRef{true};
};
