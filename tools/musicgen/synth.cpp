#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr int note_c4 = 48; // semitones from C-0
constexpr int note_c2 = 24;
constexpr int note_c5 = 60;

// A sample's pitch in XM terms: played at note `base`, it runs at `rate` frames per second.
struct tuning {
    int8_t relative_note;
    int8_t finetune;
    double rate; // the exact rate the relative note and finetune give
};

// XM plays note n of a sample with relative note r and finetune f (1/128 semitone) at
// 8363 * 2^((n + r - C-4) / 12 + f / 1536) frames per second. Finds r and f closest to
// `wanted_rate` at note `base`, and the rate they give, which the synthesis then uses.
tuning tune(double wanted_rate, int base) {
    const double semitones = 12 * std::log2(wanted_rate / 8363.0) - (base - note_c4);
    const int relative = static_cast<int>(std::lround(semitones));
    const int fine =
        std::clamp(static_cast<int>(std::lround((semitones - relative) * 128)), -128, 127);
    const double rate = 8363.0 * std::exp2((base - note_c4 + relative) / 12.0 + fine / 1536.0);
    return {static_cast<int8_t>(relative), static_cast<int8_t>(fine), rate};
}

// Deterministic noise: a 32-bit linear congruential generator, so every run makes the same
// samples on every machine.
struct noise {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>(state) / 2147483648.0;
    }
};

// Scales `signal` to a peak of 0.98 of full scale and converts it to 16-bit.
std::vector<int16_t> to_pcm(const std::vector<double>& signal) {
    double peak = 1e-9;
    for (double v : signal)
        peak = std::max(peak, std::abs(v));
    std::vector<int16_t> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(signal[i] / peak * 0.98 * 32767));
    return out;
}

// A one-shot sample tuned so that it plays at 44100 Hz on note `base`.
xm_instrument one_shot(const char* name, int base, double seconds, auto&& voice) {
    const tuning t = tune(44100, base);
    std::vector<double> s(static_cast<size_t>(seconds * t.rate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double time = i / t.rate;
        const double tail = std::min(1.0, (seconds - time) / 0.01); // ends at zero, no click
        s[i] = voice(time, t.rate) * tail;
    }
    xm_instrument ins;
    ins.name = name;
    ins.data = to_pcm(s);
    ins.relative_note = t.relative_note;
    ins.finetune = t.finetune;
    return ins;
}

xm_instrument make_kick() {
    double phase = 0;
    return one_shot("kick", note_c4, 0.42, [&](double t, double rate) {
        const double freq = 44 + 120 * std::exp(-t / 0.035) + 300 * std::exp(-t / 0.004);
        phase += two_pi * freq / rate;
        const double body = std::sin(phase) * std::exp(-t / 0.16);
        const double attack = std::min(1.0, t / 0.0015);
        return std::tanh(1.6 * body * attack);
    });
}

// One-pole low-pass: each call moves the state towards the input by a share set by `corner`.
struct low_pass {
    double share, state = 0;
    low_pass(double corner, double rate) : share(1 - std::exp(-two_pi * corner / rate)) {}
    double operator()(double in) { return state += share * (in - state); }
};

// A drum tone with a noise band between 700 Hz and 7 kHz: the wires of a snare.
xm_instrument make_snare() {
    noise n{0x5eed1u};
    low_pass top(7000, 44100), bottom(700, 44100);
    double phase = 0;
    return one_shot("snare", note_c4, 0.3, [&](double t, double rate) {
        phase += two_pi * (175 + 60 * std::exp(-t / 0.02)) / rate;
        const double tone = (std::sin(phase) + 0.4 * std::sin(1.78 * phase)) * std::exp(-t / 0.06);
        const double bright = top(n.next());
        const double wires = (bright - bottom(bright)) * std::exp(-t / 0.1);
        return tone + 1.6 * wires;
    });
}

// High-passed noise with a shimmer of six square waves at unrelated pitches, as the
// classic drum machines make their cymbals.
xm_instrument make_hat(const char* name, double decay, double seconds, uint32_t seed) {
    noise n{seed};
    double a = 0, b = 0;
    constexpr double squares[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    return one_shot(name, note_c4, seconds, [&](double t, double) {
        double metal = 0;
        for (double f : squares)
            metal += std::copysign(1.0, std::sin(two_pi * 2 * f * t));
        const double raw = 0.7 * n.next() + 0.3 * metal / 6;
        const double edge = raw - a; // two first differences: only the top octaves remain
        a = raw;
        const double hiss = edge - b;
        b = edge;
        return hiss * std::exp(-t / decay);
    });
}

xm_instrument make_crash() {
    noise n{0xc4a5u};
    double a = 0, low = 0;
    return one_shot("crash", note_c4, 2.2, [&](double t, double) {
        const double raw = n.next();
        const double edge = raw - a;
        a = raw;
        low += 0.5 * (edge - low);
        const double attack = std::min(1.0, t / 0.002);
        return low * attack * (0.7 * std::exp(-t / 0.55) + 0.3 * std::exp(-t / 0.12));
    });
}

// Noise through a low-pass whose corner climbs from 200 Hz to 9 kHz, growing louder: a build
// of one and a half seconds that ends at its top.
xm_instrument make_riser() {
    noise n{0x415eu};
    double low = 0;
    constexpr double length = 1.56;
    return one_shot("riser", note_c4, length, [&](double t, double rate) {
        const double x = t / length;
        const double corner = 200 * std::pow(45.0, x);
        low += (1 - std::exp(-two_pi * corner / rate)) * (n.next() - low);
        const double sweep = std::sin(two_pi * (110 * t + 300 * x * x * length));
        return (low * 1.5 + 0.25 * sweep) * (0.1 + 0.9 * x * x);
    });
}

// Two-operator FM: a glassy pluck whose brightness dies away faster than its tone.
xm_instrument make_bell() {
    const double f = note_frequency(note_c5);
    return one_shot("bell", note_c5, 1.3, [&](double t, double) {
        const double index = 0.4 + 2.2 * std::exp(-t / 0.12);
        const double mod = std::sin(two_pi * 2 * f * t);
        const double tone = std::sin(two_pi * f * t + index * mod) +
                            0.25 * std::sin(two_pi * 4.01 * f * t) * std::exp(-t / 0.08);
        const double attack = std::min(1.0, t / 0.002);
        return tone * attack * std::exp(-t / 0.42);
    });
}

// Band-limited sawtooth of frequency f at time t, with a gentle roll-off above `corner`.
double saw(double f, double t, double corner, double phase_seed) {
    double v = 0;
    for (int h = 1; h * f < 11000; ++h) {
        const double rolloff = 1 / (1 + std::pow(h * f / corner, 2));
        v += std::sin(two_pi * h * f * t + h * phase_seed) * rolloff / h;
    }
    return v;
}

// A power chord (root, fifth, octave) of saws with a closing filter: fits over any chord.
xm_instrument make_stab() {
    const double f = note_frequency(note_c4);
    return one_shot("stab", note_c4, 0.9, [&](double t, double) {
        const double corner = 600 + 5000 * std::exp(-t / 0.09);
        const double v = saw(f, t, corner, 0.3) + saw(f * 1.0034, t, corner, 1.7) +
                         0.8 * saw(f * std::exp2(7 / 12.0), t, corner, 2.9) +
                         0.5 * saw(2 * f, t, corner, 4.1);
        const double attack = std::min(1.0, t / 0.003);
        return v * attack * std::exp(-t / 0.22);
    });
}

// A sustaining instrument whose loop holds an exact whole number of cycles: the sample is
// computed at `frames_per_cycle` frames per cycle of note `base`, so a loop of `cycles`
// cycles joins without a seam. Voices detuned by whole cycles per loop stay seamless too.
struct loop_plan {
    double frequency; // of note `base`, in Hz
    int frames_per_cycle;
    double rate; // frames per second at note `base`
    xm_instrument ins;
};

loop_plan plan_loop(const char* name, int base) {
    loop_plan p;
    p.frequency = note_frequency(base);
    p.frames_per_cycle = static_cast<int>(std::lround(44100 / p.frequency));
    const tuning t = tune(p.frequency * p.frames_per_cycle, base);
    p.rate = t.rate;
    p.ins.name = name;
    p.ins.relative_note = t.relative_note;
    p.ins.finetune = t.finetune;
    return p;
}

// Sum of harmonics h of `cycles` cycles per `length` frames, with amplitude amp(h).
void add_voice(std::vector<double>& s, int length, int cycles, double phase_seed, auto&& amp) {
    for (int h = 1;; ++h) {
        const double a = amp(h);
        if (a < 0) break;
        const double phase = std::fmod(h * phase_seed * 2.399963, two_pi);
        for (int i = 0; i < length; ++i)
            s[i] += a * std::sin(two_pi * h * cycles * i / length + phase);
    }
}

// Three sawtooths a few cents apart: a slow, wide chorus in one seamless loop.
xm_instrument make_pad() {
    loop_plan p = plan_loop("pad", note_c4);
    const int cycles = 150;
    const int length = cycles * p.frames_per_cycle;
    const double f = p.frequency;
    std::vector<double> s(length, 0.0);
    int seed = 1;
    for (int voice : {cycles - 1, cycles, cycles + 1}) {
        add_voice(s, length, voice, seed++, [&](int h) {
            if (h * f > 9000) return -1.0;
            return 1.0 / h / (1 + std::pow(h * f / 1800, 2));
        });
    }
    p.ins.data = to_pcm(s);
    p.ins.loop_start = 0;
    p.ins.loop_length = length;
    p.ins.volume_envelope = {{{0, 0}, {24, 64}, {60, 56}}, 2};
    p.ins.fadeout = 640;
    return p.ins;
}

// Pulse-like lead (odd harmonics strong, even ones half) with a second voice a few cents up.
xm_instrument make_lead() {
    loop_plan p = plan_loop("lead", note_c5);
    const int cycles = 200;
    const int length = cycles * p.frames_per_cycle;
    const double f = p.frequency;
    std::vector<double> s(length, 0.0);
    int seed = 3;
    for (int voice : {cycles, cycles + 1}) {
        add_voice(s, length, voice, seed++, [&](int h) {
            if (h * f > 10000) return -1.0;
            const double weight = h % 2 ? 1.0 : 0.45;
            return weight / h / (1 + std::pow(h * f / 3500, 2));
        });
    }
    p.ins.data = to_pcm(s);
    p.ins.loop_start = 0;
    p.ins.loop_length = length;
    p.ins.volume_envelope = {{{0, 64}, {8, 52}, {40, 46}}, 2};
    p.ins.fadeout = 1400;
    p.ins.vibrato_sweep = 48;
    p.ins.vibrato_depth = 3;
    p.ins.vibrato_rate = 10;
    return p.ins;
}

// A plucked saw bass with a sub sine: the filter closes over the first third of a second,
// then the last cycles hold still and loop.
xm_instrument make_bass() {
    loop_plan p = plan_loop("bass", note_c2);
    const int n = p.frames_per_cycle;
    const int attack_cycles = 24, loop_cycles = 4;
    const double f = p.frequency;
    const double settle = attack_cycles * n / p.rate;
    std::vector<double> s((attack_cycles + loop_cycles) * n);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = std::min(i / p.rate, settle);
        const double corner = 380 + 2600 * std::exp(-t / 0.07);
        double v = 0.6 * std::sin(two_pi * i / n);
        for (int h = 1; h * f < 7000; ++h)
            v += std::sin(two_pi * h * i / n) / h / (1 + std::pow(h * f / corner, 4));
        s[i] = std::tanh(1.2 * v);
    }
    p.ins.data = to_pcm(s);
    p.ins.loop_start = attack_cycles * n;
    p.ins.loop_length = loop_cycles * n;
    p.ins.volume_envelope = {{{0, 64}, {10, 54}, {40, 46}}, 2};
    p.ins.fadeout = 2400;
    return p.ins;
}

} // namespace

double note_frequency(int note) {
    return 440.0 * std::exp2((note - 57) / 12.0);
}

std::vector<xm_instrument> make_instruments() {
    std::vector<xm_instrument> all;
    all.push_back(make_kick());
    all.push_back(make_snare());
    all.push_back(make_hat("hat", 0.025, 0.09, 0x4a7u));
    all.push_back(make_hat("open hat", 0.16, 0.45, 0x0be4u));
    all.push_back(make_bass());
    all.push_back(make_pad());
    all.push_back(make_lead());
    all.push_back(make_bell());
    all.push_back(make_crash());
    all.push_back(make_riser());
    all.push_back(make_stab());
    return all;
}
