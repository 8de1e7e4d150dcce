// The portal packets under arbitrary bodies: client-bound 69 through the client's reader into the
// map's view, and server-bound 33 and 34 through their readers into a world's portal list. Nothing
// may crash or throw anything but a standard exception (which the engine drops with the packet);
// a list read is within the bound and reads back the same once written again; the view keeps a
// marker per portal and finds markers under any point; a rename changes at most the one portal's
// name, and only to a name the list accepts.
//
// Input: records of {selector byte, u16 length, body}; the selector picks the row by its value
// modulo 3 (69, 33, 34).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "gui/mapview.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/packetids.h"
#include "net/portalpackets.h"
#include "network/kvnetworkclient.h"
#include "utils/kvbytestream.h"
#include "world/mapmarkerlist.h"

namespace {

[[noreturn]] void PortalFuzzFail() { __builtin_trap(); }

class PortalFuzzEvents : public ClientConnectionEvents {
public:
    std::string JoiningAccountName() override { return "fuzz"; }
    void OnLoginSuccess() override {}
    void OnJoined(bool) override {}
    void OnPing(int32_t, int32_t) override {}
    void OnDisconnect(const std::string&) override {}
    void OnHeartbeat() override {}
    void OnOpenRegistration() override {}
    void OnOpenPasswordInput() override {}
    void OnEnterGame(PlayerNS::Entity&) override {}
    void OnPortalList(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals) override
    {
        if (portals.size() > WorldNS::MapMarkerList::MAX_PORTALS) PortalFuzzFail();
        view.Reset(x, y, portals);
        if (view.markers.size() != portals.size()) PortalFuzzFail();
        for (int32_t p : {-1, 0, 17, 539, 1079, 100000}) {
            const int32_t i = view.MarkerAt(1080, 540, p, p / 2);
            if (i < -1 || i >= static_cast<int32_t>(view.markers.size())) PortalFuzzFail();
            int32_t cx = 0, cy = 0;
            view.CellAt(1080, 540, p, p / 2, cx, cy);
        }
        for (const MapMarkerRect& m : view.markers) view.MarkerInView(m, 1080, 540);
        ++offers;
    }
    MapView view;
    int offers = 0;
};

void PortalFuzzList(ClientBoundPacketReader& reader, Kelvane::SessionEntity& entity, const uint8_t* body, size_t n)
{
    Kelvane::ByteStream in;
    if (n) in.AddBatch(body, static_cast<unsigned>(n));
    Kelvane::ByteStream copy = in;
    try {
        const PortalPackets::PortalList list = PortalPackets::ReadPortalList(copy);
        Kelvane::ByteStream again;
        PortalPackets::WritePortalList(again, list.x, list.y, list.portals);
        const PortalPackets::PortalList back = PortalPackets::ReadPortalList(again);
        if (back.portals.size() != list.portals.size() || back.x != list.x || back.y != list.y) PortalFuzzFail();
        for (size_t i = 0; i < list.portals.size(); ++i)
            if (back.portals[i].name != list.portals[i].name || back.portals[i].xi != list.portals[i].xi ||
                back.portals[i].color != list.portals[i].color)
                PortalFuzzFail();
    } catch (const std::exception&) {
    }
    try {
        reader.ReadPacket(ClientBoundId::PORTAL_LIST, entity, in);
    } catch (const std::exception&) {
    }
}

void PortalFuzzRequest(std::vector<WorldNS::Portal>& portals, bool rename, const uint8_t* body, size_t n)
{
    Kelvane::ByteStream in;
    if (n) in.AddBatch(body, static_cast<unsigned>(n));
    WorldNS::MapMarkerList list(portals);
    try {
        if (!rename) {
            const PortalPackets::Travel t = PortalPackets::ReadTravel(in);
            list.Contains(t.xi, t.yi);
            return;
        }
        const PortalPackets::Rename r = PortalPackets::ReadRename(in);
        const std::vector<WorldNS::Portal> before = portals;
        const auto result = list.Rename(r.x, r.y, r.name, (r.color & 1) ? "Ann" : "Bob", (r.color & 2) != 0);
        if (portals.size() != before.size()) PortalFuzzFail();
        int changed = 0;
        for (size_t i = 0; i < portals.size(); ++i) {
            if (portals[i].playerName != before[i].playerName || portals[i].color != before[i].color) PortalFuzzFail();
            if (portals[i].name != before[i].name) ++changed;
        }
        if (result != WorldNS::MapMarkerList::RenameResult::RENAMED && changed != 0) PortalFuzzFail();
        if (changed > 1) PortalFuzzFail();
        if (result == WorldNS::MapMarkerList::RenameResult::RENAMED && !WorldNS::MapMarkerList::IsValidName(r.name))
            PortalFuzzFail();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PortalFuzzEvents events;
    ClientBoundPacketReader::Context context;
    context.events = &events;
    ClientBoundPacketReader reader(context);
    Kelvane::Session engine;
    Kelvane::SessionEntity entity{&engine};
    std::vector<WorldNS::Portal> portals = {{"Far", "Ann", 5, 10, 20}, {"", "", 6, 0, 0}, {"x", "bob", 7, -4, 9}};
    KvFuzz::ForEachRecord(data, size, 64, [&](uint8_t selector, const uint8_t* body, size_t n) {
        switch (selector % 3) {
        case 0: PortalFuzzList(reader, entity, body, n); break;
        case 1: PortalFuzzRequest(portals, false, body, n); break;
        default: PortalFuzzRequest(portals, true, body, n); break;
        }
    });
    return 0;
}
