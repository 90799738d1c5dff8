#pragma once
// Reports of where an output stands (the sample frame at the loudspeaker at a moment) that may
// each be ahead of the loudspeaker but never behind it, such as a sound server's that counts
// a whole graph cycle as read the moment the cycle starts. Each report is carried on to the
// moment asked for at the output's rate, and the position is the lowest they give: the more
// reports, the nearer the lowest comes to the loudspeaker (a cycle over the count, on average).
//
// The reports of a short recent view follow a change of latency at once. While the latency
// holds, a longer view has several times as many reports and so a lead several times smaller.
// The longer view's lowest is taken when it lies within a quarter of the recent reports'
// scatter below the recent lowest: that far, the gap is the recent view's own lead. A larger
// gap is a change (the loudspeaker moved ahead, as when a server shrinks its buffer), and so
// is any gap where the reports do not scatter (a server that reports the loudspeaker itself,
// where the longer view would only carry the difference of its clock from ours).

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
