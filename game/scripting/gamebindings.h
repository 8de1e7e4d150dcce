#pragma once
// The game's binding units as the machines need them. The units belong to the game's Lua API,
// which stands above the machines: it implements this interface, and the loader installs it in
// GameVM (GameVM::SetBindingUnits) before any machine starts, so that the machines never call up
// into the API themselves.
struct lua_State;

class GameBindingUnits {
public:
    // The services a machine offers: the client's; the server's (the SERVER and SETUP machines and
    // a server mod's private machine); the world generator's.
    enum class Service { CLIENT, SERVER, WORLDGEN };

    virtual ~GameBindingUnits() = default;
    // Opens every unit a machine of the service has, in their fixed order: mod-defined user data,
    // the data unit, the runtime objects' unit, the service's unit, then the extra unit. Each opens
    // the binding runtime on the state, registers its user types, modules, classes and constants
    // inside the global module and leaves the stack as it found it.
    virtual void Open(lua_State* L, Service service) const = 0;
};
