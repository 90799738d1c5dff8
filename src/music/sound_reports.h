#pragma once
// Reports of where an output stands (the sample frame at the loudspeaker at a moment) that may
// each be ahead of the loudspeaker but never behind it, such as a sound server's that counts
// a whole graph cycle as read the moment the cycle starts. The position is then the lowest
// that the recent reports give, each carried on to the moment asked for at the output's rate.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sound_internal {

struct heard_report {
    int64_t heard; // the sample frame at the loudspeaker
    std::chrono::steady_clock::time_point at;
};

// The latest reports, the oldest overwritten first.
struct heard_reports {
    static constexpr size_t capacity = 32;
    heard_report slots[capacity] = {};
    uint64_t count = 0; // reports ever added
};

void reports_add(heard_reports& reports, const heard_report& report);
// The lowest position that the reports made within `lifetime` before `now` give at `now`;
// false when there is none.
bool reports_lowest(const heard_reports& reports, std::chrono::steady_clock::time_point now,
                    int rate, std::chrono::nanoseconds lifetime, int64_t& heard);

} // namespace sound_internal
