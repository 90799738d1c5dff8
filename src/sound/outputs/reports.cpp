/*
 * Reports collect in a ring that overwrites itself, and a query scans the filled slots in any
 * order, since only minima and maxima matter. Nothing here locks, so callers must keep adding and
 * querying apart.
 */
#include "sound/outputs/reports.h"

#include <algorithm>
#include <limits>

namespace sound_internal {

namespace {

// The lowest and highest of the positions a view's reports give.
struct span {
    // Starts inverted, so an empty span is not known and the first take sets both ends.
    int64_t lowest = std::numeric_limits<int64_t>::max();
    int64_t highest = std::numeric_limits<int64_t>::min();
    bool known() const { return lowest <= highest; }
    void take(int64_t heard) {
        lowest = std::min(lowest, heard);
        highest = std::max(highest, heard);
    }
};

} // namespace

void reports_add(heard_reports& reports, const heard_report& report) {
    reports.slots[reports.count++ % heard_reports::capacity] = report;
}

// One pass over the kept reports, each carried on to `now`, fills both views.
bool reports_lowest(const heard_reports& reports, std::chrono::steady_clock::time_point now,
                    int rate, report_views views, int64_t& heard) {
    span recent;
    span steady;
    const uint64_t kept = std::min<uint64_t>(reports.count, heard_reports::capacity);
    for (uint64_t i = 0; i < kept; ++i) {
        const heard_report& report = reports.slots[i];
        const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - report.at);
        if (age > views.steady) continue;
        // Multiplies before dividing to keep fractions of a second: 10 ms at 48000 Hz adds 480
        // frames.
        const int64_t then = report.heard + age.count() * rate / 1'000'000'000;
        steady.take(then);
        if (age <= views.recent) recent.take(then);
    }
    if (!recent.known()) return false;
    const int64_t scatter = recent.highest - recent.lowest;
    // With recent 1000 to 1400 the allowance is 100: steady 920 wins, but 850 yields 1000.
    heard = recent.lowest - steady.lowest <= scatter / 4 ? steady.lowest : recent.lowest;
    return true;
}

} // namespace sound_internal
