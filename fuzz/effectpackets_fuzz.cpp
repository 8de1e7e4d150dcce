// The client-bound readers of sounds (18), effect events (19), script effects (81) and explosions
// (97) acting on a client's effect manager over a small table of effect types (faded, slowed,
// lit, falling, with each built-in behaviour, and types whose data give zeros where the rules
// divide). The effects tick after every packet. Afterwards the manager must hold no more effects
// than its bound, every effect's opacity and scale stay at or above 0 and its life at or above 0,
// sounds stay inside the sound table, and the reader holds no stream. Nothing may crash or throw
// anything but a standard exception (the packet layer drops the packet).
//
// Input: records of {selector byte, u16 length, body}; the selector's low two bits pick the
// packet (18, 19, 81, 97) and its next bits how many ticks follow (0 to 3); at most 24 records a run,
// so a run stays short while the effects it makes pile up.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "net/envirmentclient.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t SOUNDS = 9;
const int32_t IDS[] = {ClientBoundId::SOUND, ClientBoundId::EFFECT_EVENT, ClientBoundId::EFFECT_CREATE,
                       ClientBoundId::EXPLOSION};

EffectRegistry& Registry()
{
    static EffectRegistry* registry = [] {
        auto* r = new EffectRegistry();
        EffectAI gore, explosion, flow;
        gore.native = FindNativeEffectAI("Gore_AI");
        explosion.native = FindNativeEffectAI("Explosion_AI");
        flow.native = FindNativeEffectAI("Flow_AI");
        const int32_t goreId = r->AddAI(gore), explosionId = r->AddAI(explosion), flowId = r->AddAI(flow);
        EffectType plain;
        plain.width = plain.height = plain.gfxWidth = plain.gfxHeight = 8;
        plain.frames = 3;
        plain.frameSpeed = 2;
        plain.frameStyles = 2;
        plain.disappearTime = 40;
        EffectType faded = plain;
        faded.fadeAlpha = faded.fadeScale = faded.slowSpeed = faded.slowRotateSpeed = true;
        faded.isLighting = true;
        faded.lightColor[0] = 200;
        EffectType falling = plain;
        falling.gravity = falling.collisionWithBlocks = falling.fixByBlocks = true;
        falling.ai = goreId;
        EffectType burst = plain;
        burst.ai = explosionId;
        EffectType flame = faded;
        flame.ai = flowId;
        // Zeros wherever the rules divide: no frames, styles, speed or life; a huge frame.
        EffectType zero;
        zero.ai = flowId;
        EffectType huge = plain;
        huge.gfxWidth = huge.gfxHeight = 0x7FFFFFFF;
        huge.ai = explosionId;
        const int32_t plainId = r->AddType(plain);
        r->AddType(faded);
        g_effects.chip = r->AddType(falling);
        g_effects.explosion = r->AddType(burst);
        g_effects.flameStar = r->AddType(flame);
        g_effects.liquidParticular = r->AddType(zero);
        g_effects.smoke = r->AddType(huge);
        g_effects.fallenFlameStar = g_effects.fireFlame = g_effects.flash2 = g_effects.arrowParticular = plainId;
        g_effects.potBreak = g_effects.liquidParticular;
        return r;
    }();
    return *registry;
}

class Sink : public ClientWorldSink {
public:
    WorldNS::Data& WorldData() override { return world; }
    WorldNS::ClientChunkSync& ChunkSync() override { return sync; }
    EnvirmentNS::EnvirmentClient& Environment() override { return environment; }
    int32_t SoundCount() const override { return SOUNDS; }
    void PlaySound(int32_t id) override
    {
        if (id < 1 || id >= SOUNDS) __builtin_trap();
    }
    void PlayThunder() override {}
    void AddBlockAnimation(const BlockAnimationRecord&) override {}
    void SetCrackStage(int32_t, int32_t, bool, int32_t) override {}
    void PlayEffectEvent(const EffectEvent& event) override { effects.PlayEvent(event); }
    void CreateEffect(int32_t type, double x, double y, double sx, double sy, double spin, double scale, double alpha,
                      uint32_t tint, int32_t life, bool gravity) override
    {
        effects.CreateFromRecord(type, x, y, sx, sy, spin, scale, alpha, tint, life, gravity);
    }
    void SpawnExplosion(double x, double y) override { effects.SpawnExplosion(x, y); }

    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    WorldNS::ClientChunkSync sync{chunks, [](int32_t, int32_t) {}, true};
    EnvirmentNS::EnvirmentClient environment{world, false};
    EffectNS::Effect effects{nullptr, &Registry()};
};

Kelvane::NetworkClient& Network()
{
    static Kelvane::NetworkClient network;
    return network;
}

void Check(Sink& sink, const ClientBoundPacketReader& reader)
{
    if (reader.HeldStream() != nullptr) __builtin_trap();
    if (sink.effects.Count() > EffectNS::Effect::MAX_EFFECTS) __builtin_trap();
    sink.effects.ForEachLive([](EffectNS::Entity& e) {
        if (e.alpha < 0 || e.scale < 0 || e.disappearTime < 0) __builtin_trap();
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("effectpackets");
    Registry();
    Network();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SeedGameRandom(1);
    Sink sink;
    sink.effects.SetView(EffectNS::View{-320, -240, 640, 480});
    int32_t lights = 0;
    sink.effects.SetLightSink([&lights](int32_t, int32_t, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
        if (a > 32 || r > 32 || g > 32 || b > 32) __builtin_trap();
        ++lights;
    });
    ClientBoundPacketReader::Context context;
    context.sink = &sink;
    ClientBoundPacketReader reader(context);
    KvFuzz::ForEachRecord(data, size, 24, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        if (n) body.AddBatch(bytes, static_cast<unsigned>(n));
        try {
            reader.ReadPacket(static_cast<unsigned>(IDS[selector & 3]), *Network().GetSessionEntity(), body);
        } catch (const std::exception&) {
            // The engine drops the packet.
        }
        for (int i = 0; i < ((selector >> 2) & 3); ++i) sink.effects.Tick();
        Check(sink, reader);
    });
    sink.effects.Clear();
    sink.sync.Stop();
    return 0;
}
