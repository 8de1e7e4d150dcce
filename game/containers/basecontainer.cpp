/*
 * Ties a native container to its Lua object and moves small keyed values between the two sides.
 * Changes gather per kind in a value map and a list of dirty keys; the writer turns the dirty keys
 * into one block, and clearing them is a separate step after it. The reader passes incoming
 * entries straight to the script hook and does not store them, so the getters show only values set
 * through the detect methods. The other hooks forward to the side's scripts when a Lua object is
 * held.
 */
#include "containers/basecontainer.h"

#include <cstring>
#include <stdexcept>

#include "content/mod.h"

using Kelvane::ByteStream;

BaseContainer::BaseContainer(bool server, Mod* mod, int32_t ref, int32_t id, int32_t b, int32_t c)
    : id(id), argB(b), argC(c), m_mod(mod), m_side(server)
{
    const std::shared_ptr<ContainerScripts>& scripts = GetContainerScripts(server);
    if (ref == ContainerScripts::NO_REF || !scripts) return;
    // Set before Ensure because Scripts() reads the scripts through it. It holds its own share of
    // the scripts object, so installing another for the side later does not change the one this
    // container calls.
    m_vmRef = std::make_shared<GUIVMRef>(server, ref, scripts);
    // A failing ensure leaves no container: the reference goes with the half-made object.
    scripts->Ensure(*this);
}

BaseContainer::~BaseContainer()
{
    // Runs while the members still exist: m_vmRef is needed to reach the scripts, and the size
    // given spans the embedded queue and watcher as well.
    if (ContainerScripts* s = Scripts()) s->Forget(this, sizeof(*this));
}

// ---- GUI data -------------------------------------------------------------------------------

void BaseContainer::DetectAndSendChangeInteger(int32_t key, int32_t value) { m_ints.Detect(key, value); }
// Each kind has its own dictionary, so one key may hold a double and a string at once. A key set
// to 1 and then 2 before a write is sent once, as 2.
void BaseContainer::DetectAndSendChangeDouble(int32_t key, double value) { m_doubles.Detect(key, value); }
void BaseContainer::DetectAndSendChangeString(int32_t key, const std::string& value) { m_strings.Detect(key, value); }
void BaseContainer::DetectAndSendChangeBoolean(int32_t key, bool value) { m_bools.Detect(key, value); }

bool BaseContainer::HasGuiChanges() const
{
    return !m_ints.dirty.empty() || !m_doubles.dirty.empty() || !m_strings.dirty.empty() || !m_bools.dirty.empty();
}

template <class T, class F>
void BaseContainer::WriteKind(ByteStream& s, uint32_t tag, const Dictionary<T>& d, F writeValue)
{
    if (d.dirty.empty()) return;
    s.WriteVarUInt(tag);
    s.WriteVarUInt(static_cast<uint32_t>(d.dirty.size()));
    for (int32_t key : d.dirty) {
        const auto it = d.values.find(key);
        // Detect stores the value before it marks the key, and clearing empties only the dirty
        // list, so a dirty key normally has its value here.
        if (it == d.values.end()) throw std::runtime_error("Cannot get key from dictionary.");
        s.WriteVarInt(key);
        writeValue(s, it->second);
    }
}

// For one dirty integer with key 3 the block is tag 0, count 1, the key, four value bytes and the
// end tag: 8 bytes. The dirty lists stay as they are, so a second call writes the same entries
// again.
void BaseContainer::GuiDataWriter(ByteStream& s) const
{
    WriteKind(s, GuiDataValue::INTEGER, m_ints, [](ByteStream& o, int32_t v) { o.WriteInt32(v); });
    WriteKind(s, GuiDataValue::DOUBLE, m_doubles, [](ByteStream& o, double v) { o.WriteDouble(v); });
    WriteKind(s, GuiDataValue::STRING, m_strings, [](ByteStream& o, const std::string& v) { o.WriteString(v); });
    WriteKind(s, GuiDataValue::BOOLEAN, m_bools, [](ByteStream& o, bool v) { o.WriteBoolean(v); });
    s.WriteVarUInt(GUI_DATA_END);
}

// The values stay, so setting an equal one later is still recognised as no change and marks
// nothing.
void BaseContainer::ClearGuiChanges()
{
    m_ints.dirty.clear();
    m_doubles.dirty.clear();
    m_strings.dirty.clear();
    m_bools.dirty.clear();
}

void BaseContainer::GuiDataReader(ByteStream& s)
{
    ContainerScripts* scripts = Scripts();
    // Asked once per block. Without the hook the entries are still decoded, which leaves the
    // stream just past the end tag for whatever follows.
    const bool call = scripts && scripts->HasReceiveHook();
    for (;;) {
        const uint32_t tag = s.ReadVarUInt();
        if (tag == GUI_DATA_END) return;
        // The fewest bytes an entry of the tag takes: a one-byte key and its value.
        static const unsigned kLeast[] = {5, 9, 2, 2};
        const uint32_t n = s.ReadVarUInt();
        // Checks the claimed count before the loop: 1000 integers need at least 5000 bytes. The
        // product is taken in 64 bits because a large 32-bit count times 9 would wrap.
        s.EnsureReadable(uint64_t(n) * (tag < 4 ? kLeast[tag] : 1));
        for (uint32_t i = 0; i < n; ++i) {
            GuiDataValue value;
            const int32_t key = static_cast<int32_t>(s.ReadVarUInt());
            switch (tag) {
            case GuiDataValue::INTEGER:
                value.kind = GuiDataValue::INTEGER;
                value.i = s.ReadInt32();
                break;
            case GuiDataValue::DOUBLE:
                value.kind = GuiDataValue::DOUBLE;
                value.d = s.ReadDouble();
                break;
            case GuiDataValue::STRING:
                value.kind = GuiDataValue::STRING;
                s.ReadString(value.s);
                break;
            case GuiDataValue::BOOLEAN:
                value.kind = GuiDataValue::BOOLEAN;
                value.b = s.Read<uint8_t>() != 0;
                break;
            default: continue; // an unknown tag's entries are keys only
            }
            if (call) scripts->OnReceiveChange(*this, key, value);
        }
    }
}

namespace {
template <class T, class D>
T Lookup(const D& d, int32_t key)
{
    // Uses find rather than operator[], so asking for an unset key adds no entry.
    const auto it = d.values.find(key);
    return it == d.values.end() ? T() : it->second;
}
} // namespace

int32_t BaseContainer::GetInteger(int32_t key) const { return Lookup<int32_t>(m_ints, key); }
double BaseContainer::GetDouble(int32_t key) const { return Lookup<double>(m_doubles, key); }
std::string BaseContainer::GetString(int32_t key) const { return Lookup<std::string>(m_strings, key); }
bool BaseContainer::GetBoolean(int32_t key) const { return Lookup<bool>(m_bools, key); }

// ---- hooks ----------------------------------------------------------------------------------

void BaseContainer::TriggerEvent(int32_t eventId, const std::string& text)
{
    if (ContainerScripts* s = Scripts()) s->OnEvent(*this, eventId, text);
}

bool BaseContainer::CanInteractWith(PlayerNS::Entity& player)
{
    ContainerScripts* s = Scripts();
    return s ? s->CanInteractWith(*this, player) : true;
}

void BaseContainer::RunOnUpdate()
{
    if (ContainerScripts* s = Scripts()) s->OnUpdate(*this);
}

void BaseContainer::RunOnDetectChange()
{
    if (ContainerScripts* s = Scripts()) s->OnDetectChange(*this);
}

void BaseContainer::RunOnClose()
{
    if (ContainerScripts* s = Scripts()) s->OnClose(*this);
}

int32_t BaseContainer::ModIndex() const { return m_mod ? m_mod->index : -1; }
