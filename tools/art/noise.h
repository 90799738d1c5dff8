#pragma once
// Deterministic randomness of our own: the same pictures on every run and every machine
// that builds the same binary.
#include <cstdint>

// A small fixed-seed generator (SplitMix64).
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next();
    float uniform(); // 0 <= value < 1
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
};

// Smooth value noise in 0..1 on a unit lattice, and its fractal sum of octaves.
float value_noise(float x, float y, uint32_t seed);
float fbm(float x, float y, uint32_t seed, int octaves = 5, float gain = 0.5f);
// A hash of a lattice point to 0..1.
float hash01(int x, int y, uint32_t seed);
