#pragma once
// Noise: the game's deterministic noise source -- a seeded 256-entry permutation, 2-D gradient
// noise and 1-D smoothed value noise summed over octaves, and integer hashes to doubles and
// bytes. Generated worlds are made of these values, so every step is part of a world's format:
// the same seed gives the same values bit for bit on every machine (no contraction, no fast
// math).
//
// The process has one global object (GetGlobalNoise), read on the main thread. World generation
// keeps a Noise of its own (seeded with the world's seed), so that what the main thread or a
// script did to the global object never reaches a chunk.
//
// Every call counts itself by kind, so that a benchmark can replay the same calls without the
// generator around them.
#include <cstdint>

class Noise {
public:
    // The largest octave count SetData takes: the octave sums run once per octave on every call,
    // and a script asking for billions would hang the calling thread inside one native call.
    static constexpr int32_t MAX_OCTAVES = 64;

    enum CallKind : int { PERLIN_2D, PERLIN_1D, GET_1D, GET_2D, GET_BYTE_2D, CALL_KINDS };

    // The base permutation in both halves, seed 0, persistence 0.1, 3 octaves.
    Noise();

    // Reseeds and reshuffles the permutation (see the .cpp for the draw).
    void SetSeed(int32_t seed);
    // Persistence and octave count of the octave sums; octaves above MAX_OCTAVES throw
    // std::out_of_range (the object is left as it was).
    void SetData(double persistence, int32_t octaves);

    // Octave sum of the 2-D gradient noise divided by the sum of the amplitudes, 0..1 (NaN with
    // no octave).
    double Perlin2D(double x, double y);
    // 2 * Perlin2D - 1.
    double Perlin2D_S(double x, double y) { return 2.0 * Perlin2D(x, y) - 1.0; }
    // Octave sum of the 1-D smoothed value noise, not normalised (0 with no octave).
    double Perlin1D(double x);
    // Integer hashes to doubles in (-1, 1].
    double Get1D(int32_t n);
    double Get2D(int32_t x, int32_t y);
    // A permutation byte chosen by x, modulo n (0 when n is 0); y does not enter it.
    uint8_t GetByte2D(int32_t x, int32_t y, uint8_t n);

    // Single octave of the 2-D gradient noise, 0..1.
    double Noise2D(double x, double y) const;
    // 0.25 Get1D(n - 1) + 0.5 Get1D(n) + 0.25 Get1D(n + 1), without counting.
    double Smooth1D(int32_t n) const;

    int32_t Seed() const { return m_seed; }
    int32_t State() const { return m_state; }
    double Persistence() const { return m_persistence; }
    int32_t Octaves() const { return m_octaves; }
    const uint8_t* Permutation() const { return m_permutation; }

    // Calls made since the last reset, per kind.
    uint64_t Calls(CallKind kind) const { return m_calls[kind]; }
    void ResetCalls();

    // The hash of a 32-bit value as a double in (-1, 1].
    static double Hash(uint32_t v);
    // A double's integer part as a 32-bit value; out of range or NaN gives INT32_MIN, as the x86
    // conversion the world format was made with does.
    static int32_t FloorToInt(double value);
    // floor(value), the way the noise takes it.
    static double FloorOf(double value);

private:
    double Get1DRaw(int32_t n) const;

    uint8_t m_permutation[512];
    int32_t m_seed = 0;
    int32_t m_state = 0;
    double m_persistence = 0.1;
    int32_t m_octaves = 3;
    uint64_t m_calls[CALL_KINDS] = {};
};

// The process's noise object, built on first use: base permutation, seed 0.
Noise& GetGlobalNoise();
