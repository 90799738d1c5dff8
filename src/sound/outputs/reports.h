#pragma once
// Reports of where an output stands (the sample frame at the loudspeaker at a moment) that may
// be ahead of the loudspeaker but never behind it, such as a sound server's that counts a whole
// graph cycle as read when the cycle starts. Each report is carried on to the moment asked for
// at the output's rate, and the position is the lowest of a view's: the longer (steady) view's
// while it lies no more than a quarter of the recent view's scatter below the recent lowest (a
// gap that small is the recent view's own lead), else the recent view's (a change of latency,
// or reports that do not scatter).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sound_internal {

struct heard_report {
    int64_t heard; // the sample frame at the loudspeaker
    std::chrono::steady_clock::time_point at;
};

// The latest reports, the oldest overwritten first: room for a few seconds of them.
struct heard_reports {
    static constexpr size_t capacity = 256;
    heard_report slots[capacity] = {};
    uint64_t count = 0; // reports ever added
};

// How far back each view looks.
struct report_views {
    std::chrono::nanoseconds recent;
    std::chrono::nanoseconds steady;
};

void reports_add(heard_reports& reports, const heard_report& report);
// The position that the reports give at `now`, as above; false when none was made within the
// recent view.
bool reports_lowest(const heard_reports& reports, std::chrono::steady_clock::time_point now,
                    int rate, report_views views, int64_t& heard);

} // namespace sound_internal
