#pragma once
// The pieces the capture's and the live show's cue timing share: the song's row starts, the
// show data, and the figures over a set of offsets.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

inline const std::string build_dir = DEMO_BUILD_DIR;
inline constexpr int sample_rate = 44100;

using cue_key = std::pair<int, int>; // song position, row

// The first sample of each position and row, libxmp playing the module at the show's settings.
const std::map<cue_key, long long>& row_starts();

// Loads build/show.dat into show_data (Allegro without a display); false when it cannot.
bool load_show_data_file();

// Offsets in ms of every cue's first visible frame after its row's first heard sample.
using offsets = std::map<cue_key, double>;
// Counters p50, p99, min, max and mean (ms) and the number of cues, each name after `prefix`.
void report(benchmark::State& state, const std::string& prefix, const offsets& found);
// The same figures as a line of a table on standard output.
void print_row(const std::string& name, const offsets& found, double frame_ms);

// The cues whose first drawn frame changes the picture, as the capture finds them.
extern std::vector<cue_key> picture_cues;

// The capture's offsets, under the rule in use or the old one; fills picture_cues.
offsets capture_offsets(bool status_at_display);
// The live show's offsets; `frame_ms` is set to the period of the frame clock it ran with.
offsets live_offsets(bool status_at_display, double& frame_ms);
