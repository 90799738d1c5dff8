#include "music/sound_reports.h"

#include <algorithm>

namespace sound_internal {

void reports_add(heard_reports& reports, const heard_report& report) {
    reports.slots[reports.count++ % heard_reports::capacity] = report;
}

bool reports_lowest(const heard_reports& reports, std::chrono::steady_clock::time_point now,
                    int rate, std::chrono::nanoseconds lifetime, int64_t& heard) {
    bool known = false;
    const uint64_t kept = std::min<uint64_t>(reports.count, heard_reports::capacity);
    for (uint64_t i = 0; i < kept; ++i) {
        const heard_report& report = reports.slots[i];
        const auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - report.at);
        if (age > lifetime) continue;
        const int64_t then = report.heard + age.count() * rate / 1'000'000'000;
        heard = known ? std::min(heard, then) : then;
        known = true;
    }
    return known;
}

} // namespace sound_internal
