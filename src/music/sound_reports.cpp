/*
 * Keeps the latest position reports in a ring and estimates the current position by carrying each
 * one forward to the same moment, then choosing between the minimum of a recent view and that of a
 * steady one.
 */
#include "music/sound_reports.h"

#include <algorithm>

namespace sound_internal {

namespace {

// The lowest and highest positions that the reports made within `view` before `now` give at
// `now`.
struct span {
    bool known = false;
    int64_t lowest = 0;
    int64_t highest = 0;
};

span reports_within(const heard_reports& reports, std::chrono::steady_clock::time_point now,
                    int rate, std::chrono::nanoseconds view) {
    span found;
    // Until the ring has filled, slots past `count` hold no report and must not be read.
    const uint64_t kept = std::min<uint64_t>(reports.count, heard_reports::capacity);
    for (uint64_t i = 0; i < kept; ++i) {
        const heard_report& report = reports.slots[i];
        const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - report.at);
        if (age > view) continue;
        // At rate 48000, frame 1000 reported 10 ms ago gives 1480; a report later than `now` has a
        // negative age and is carried back.
        const int64_t then = report.heard + age.count() * rate / 1'000'000'000;
        found.lowest = found.known ? std::min(found.lowest, then) : then;
        found.highest = found.known ? std::max(found.highest, then) : then;
        found.known = true;
    }
    return found;
}

} // namespace

void reports_add(heard_reports& reports, const heard_report& report) {
    reports.slots[reports.count++ % heard_reports::capacity] = report;
}

bool reports_lowest(const heard_reports& reports, std::chrono::steady_clock::time_point now,
                    int rate, report_views views, int64_t& heard) {
    const span recent = reports_within(reports, now, rate, views.recent);
    if (!recent.known) return false;
    // `steady.known` is not tested, so `views.steady` must be no shorter than `views.recent`.
    const span steady = reports_within(reports, now, rate, views.steady);
    const int64_t scatter = recent.highest - recent.lowest;
    // With recent positions from 1000 to 1400 the allowance is 100: a steady lowest of 930 is
    // taken, but 850 is too far below and gives 1000.
    heard = recent.lowest - steady.lowest <= scatter / 4 ? steady.lowest : recent.lowest;
    return true;
}

} // namespace sound_internal
