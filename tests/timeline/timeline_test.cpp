// The timeline step with the drawing seam bound to a recorder: which cue runs for which
// song position and row, in which order its actions come, and how blocking actions make the
// step miss the cues whose rows pass meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "show/cues.h"
#include "show/data.h"
#include "show/objects.h"
#include "show/timeline.h"

const show_drawing* drawing;
struct play_status play_status;
DATAFILE* show_data;

namespace {

// The objects are never drawn: each entry points at a bitmap header of its own, which names it
// by its place and gives a picture the size the object table gives it.
BITMAP fake_objects[SHOW_DATA_OBJECTS];
DATAFILE fake_data[SHOW_DATA_OBJECTS + 1];

std::string name_of(const void* object) {
    for (const show_object& o : show_objects)
        if (object == &fake_objects[o.index]) return std::string(o.name);
    return "?";
}

// A virtual clock: frames of 1/70 s, retrace waits and the pause advance it.
constexpr int64_t frame_us = 14286;
int64_t now_us;
std::vector<std::string> actions;
// When not -1, the pause action moves play_status to this row, as a poll in the middle of a
// step would.
int32_t row_after_pause;

struct show_ended {};

void next_retrace() {
    now_us = (now_us / frame_us + 1) * frame_us;
}

const show_drawing recorder = {
    .clear = [] { actions.push_back("clear"); },
    .palette =
        [](const RGB* palette) {
            actions.push_back("palette " + name_of(palette));
            next_retrace();
        },
    .blit =
        [](BITMAP* source, int x, int y, int w, int h) {
            actions.push_back("blit " + name_of(source) + " (" + std::to_string(x) + ", " +
                              std::to_string(y) + ") " + std::to_string(w) + "x" +
                              std::to_string(h));
        },
    .fade =
        [](int speed) {
            actions.push_back("fade " + std::to_string(speed));
            // Two retraces per brightness step and one more for the final black.
            const int steps = (64 + speed - 1) / speed;
            for (int i = 0; i < 2 * steps + 1; ++i)
                next_retrace();
        },
    .pause =
        [](int milliseconds) {
            actions.push_back("pause " + std::to_string(milliseconds));
            now_us += milliseconds * 1000;
            if (row_after_pause != -1) play_status.row = row_after_pause;
        },
    .end =
        [] {
            actions.push_back("end");
            throw show_ended{};
        },
};

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

class TimelineTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const show_object& o : show_objects) {
            fake_objects[o.index] = BITMAP{};
            fake_objects[o.index].w = o.width;
            fake_objects[o.index].h = o.height;
            fake_data[o.index] = {&fake_objects[o.index], 0, 0, nullptr};
        }
        fake_data[SHOW_DATA_OBJECTS] = {nullptr, DAT_END, 0, nullptr};
        show_data = fake_data;
        drawing = &recorder;
        play_status = {0, 0, 0, -1, 0};
        actions.clear();
        now_us = 0;
        row_after_pause = -1;
    }

    // One step at the given place; true when it reached the end of the show.
    bool step_at(int32_t position, int32_t row) {
        play_status.position = position;
        play_status.row = row;
        try {
            run_timeline();
        } catch (show_ended) {
            return true;
        }
        return false;
    }

    // The main loop around the step, against a song of 64-row patterns whose rows last
    // row_us, played from position `first` to the end of position `last`: poll, wait for the
    // next frame, one step. Returns the places whose cue ran, in the order they ran.
    std::vector<std::string> run_song(int64_t row_us, int first, int last) {
        std::vector<std::string> ran;
        bool ended = false;
        now_us = first * 64 * row_us;
        while (!ended && now_us < (last + 1) * 64 * row_us) {
            const int64_t rows = now_us / row_us;
            const auto position = static_cast<int32_t>(rows / 64);
            const auto row = static_cast<int32_t>(rows % 64);
            next_retrace();
            const size_t before = actions.size();
            ended = step_at(position, row);
            if (actions.size() > before)
                ran.push_back(std::to_string(position) + "/" + std::to_string(row));
        }
        return ran;
    }
};

// The whole cue list: position/row, then the actions in the order they must come.
const char* const expected_cues[] = {
    "0/2: clear; palette PALDEMO; blit DEMO (0, 0) 640x480",
    "1/0: clear; palette PAL01; blit KUVAPARI (0, 0) 640x400; blit TEXT01 (0, 400) 640x80",
    "1/32: blit TEXT02 (0, 400) 640x80",
    "2/0: blit TEXT03 (0, 400) 640x80",
    "2/32: blit TEXT04 (0, 400) 640x80",
    "3/0: blit TEXT05 (0, 400) 640x80",
    "3/32: fade 1",
    "4/0: palette USVAPAL; blit VARJOUSVA (0, 0) 640x480; blit CREDIT01 (220, 10) 320x160",
    "4/32: blit CREDIT02 (300, 155) 322x178",
    "5/0: blit CREDIT03 (260, 310) 310x172",
    "5/38: fade 1",
    "6/0: clear; palette PALKESKI; blit KESKI (0, 0) 640x480; fade 12",
    "6/4: palette PALKESKI; fade 12",
    "6/8: palette PALKESKI; fade 12",
    "6/12: palette PALKESKI; fade 12",
    "6/16: palette PALKESKI; fade 12",
    "6/20: palette PALKESKI; fade 12",
    "6/24: palette PALKESKI; fade 12",
    "6/28: palette PALKESKI; fade 12",
    "6/32: palette PALKESKI; fade 12",
    "6/36: palette PALKESKI; fade 12",
    "6/40: palette PALKESKI; fade 12",
    "6/44: palette PALKESKI; fade 12",
    "6/48: palette PALKESKI; fade 12",
    "6/52: palette PALKESKI; fade 12",
    "6/56: palette PALKESKI; fade 12",
    "6/60: palette PALKESKI; fade 12",
    "7/0: clear; palette PALNAAMA; blit NAAMA (0, 0) 640x480",
    "7/50: palette PALNAAMA; blit NAAMA (0, 0) 640x480",
    "7/52: palette PALNAAMA2; blit NAAMA2 (0, 0) 640x480",
    "7/54: palette PALNAAMA; blit NAAMA (0, 0) 640x480",
    "7/56: palette PALNAAMA2; blit NAAMA2 (0, 0) 640x480",
    "7/58: palette PALNAAMA; blit NAAMA (0, 0) 640x480",
    "7/60: palette PALNAAMA2; blit NAAMA2 (0, 0) 640x480",
    "7/62: palette PALNAAMA; blit NAAMA (0, 0) 640x480",
    "8/0: clear; palette PALLAPSET; blit LAPSET (0, 0) 640x400; blit TEXT201 (0, 400) 640x80",
    "8/32: blit TEXT202 (0, 400) 640x80",
    "9/0: blit TEXT203 (0, 400) 640x80",
    "9/32: blit TEXT204 (0, 400) 640x80",
    "10/0: blit TEXT205 (0, 400) 640x80",
    "10/32: blit TEXT206 (0, 400) 640x80",
    "11/0: blit TEXT207 (0, 400) 640x80",
    "11/32: blit TEXT208 (0, 400) 640x80",
    "12/0: clear; palette PALDEMO; blit DEMO (0, 0) 640x480; fade 12",
    "12/6: palette PALDEMO; blit DEMO (0, 0) 640x480; pause 300; fade 1",
    "12/32: clear; palette PALQUASAR; blit QUASAR (0, 0) 640x480; fade 12",
    "12/38: palette PALQUASAR; blit QUASAR (0, 0) 640x480; pause 300; fade 1",
    "13/0: clear; palette USVAPAL; blit VARJOUSVA (0, 0) 640x480; blit CREDIT01 (220, 10) 320x160; "
    "blit CREDIT02 (300, 155) 322x178; blit CREDIT03 (260, 310) 310x172; fade 12",
    "13/6: palette USVAPAL; blit VARJOUSVA (0, 0) 640x480; blit CREDIT01 (220, 10) 320x160; blit "
    "CREDIT02 (300, 155) 322x178; blit CREDIT03 (260, 310) 310x172; pause 300; fade 1",
    "13/32: clear; palette PALLOGO; blit LOGO (0, 0) 640x480; fade 12",
    "13/38: palette PALLOGO; blit LOGO (0, 0) 640x480; pause 300; fade 1",
    "14/0: clear; palette PALGREETS; blit GREETS (0, 0) 640x480",
    "14/4: blit GREETS01 (75, 110) 277x77",
    "14/8: blit GREETS02 (435, 75) 144x79",
    "14/12: blit GREETS03 (375, 180) 102x85",
    "14/16: blit GREETS04 (125, 220) 160x79",
    "14/20: blit GREETS05 (55, 300) 174x87",
    "14/24: blit GREETS06 (290, 280) 128x81",
    "14/28: blit GREETS07 (450, 245) 108x82",
    "14/32: blit GREETS08 (165, 390) 145x79",
    "14/36: blit GREETS09 (400, 350) 229x93",
    "15/0: clear; palette PALQUASAR; blit QUASAR (0, 0) 640x480",
    "15/32: clear; palette PALDEMO; blit DEMO (0, 0) 640x480",
    "16/0: clear; palette PALSARASTUS; blit SARASTUS (0, 0) 640x480",
    "16/10: fade 1",
    "16/40: end",
};

TEST_F(TimelineTest, EachPlaceRunsExactlyItsCueActionsInOrder) {
    std::map<std::string, std::string> expected;
    for (std::string line : expected_cues) {
        const auto colon = line.find(": ");
        expected[line.substr(0, colon)] = line.substr(colon + 2);
    }
    std::set<std::pair<int, int>> places;
    for (const cue& c : show_cues)
        places.insert({c.position, c.row});
    ASSERT_EQ(places.size(), show_cues.size()) << "every position/row pair is a cue of its own";
    ASSERT_EQ(expected.size(), show_cues.size());

    // Every place the song can be at (and a few it cannot), each in one step of its own.
    std::map<std::string, std::string> seen;
    for (int32_t position = -1; position <= 20; ++position) {
        for (int32_t row = -1; row <= 256; ++row) {
            actions.clear();
            const bool ended = step_at(position, row);
            if (actions.empty()) continue;
            const std::string place = std::to_string(position) + "/" + std::to_string(row);
            seen[place] = joined(actions);
            EXPECT_EQ(ended, place == "16/40") << place;
        }
    }
    for (const auto& [place, list] : expected)
        EXPECT_EQ(seen[place], list) << "cue " << place;
    for (const auto& [place, list] : seen)
        EXPECT_TRUE(expected.contains(place)) << "unexpected actions at " << place << ": " << list;
}

TEST_F(TimelineTest, ACueRunsAgainInEveryStepItsPlaceIsCurrent) {
    struct {
        int32_t position, row;
        std::string once;
    } cases[] = {
        {1, 32, "blit TEXT02 (0, 400) 640x80"},
        {6, 4, "palette PALKESKI; fade 12"},
        {7, 0, "clear; palette PALNAAMA; blit NAAMA (0, 0) 640x480"},
    };
    for (const auto& c : cases) {
        actions.clear();
        for (int frame = 0; frame < 3; ++frame)
            step_at(c.position, c.row);
        EXPECT_EQ(joined(actions), c.once + "; " + c.once + "; " + c.once)
            << c.position << "/" << c.row;
    }
}

TEST_F(TimelineTest, AStepKeepsThePlacePolledBeforeIt) {
    // Should play_status change while 12/6 pauses, the rest of the step still compares with
    // 12/6: the cue at 12/32, later in the table, does not run in this step.
    row_after_pause = 32;
    step_at(12, 6);
    EXPECT_EQ(joined(actions), "palette PALDEMO; blit DEMO (0, 0) 640x480; pause 300; fade 1");
}

TEST_F(TimelineTest, TheEndCueEndsTheStepWithoutReturning) {
    EXPECT_TRUE(step_at(16, 40));
    EXPECT_EQ(joined(actions), "end");
    EXPECT_FALSE(step_at(16, 41));
    EXPECT_FALSE(step_at(17, 0));
}

TEST_F(TimelineTest, AtTheSongsTempoEveryCueRunsAndTheShowEndsAtItsLastCue) {
    // 6 ticks of 20 ms at 125 BPM: 120 ms a row.
    const std::vector<std::string> ran = run_song(120000, 0, 20);
    const std::set<std::string> distinct(ran.begin(), ran.end());
    EXPECT_EQ(distinct.size(), 66u);
    EXPECT_EQ(ran.back(), "16/40");
    // The 300 ms pause and the slow fade of 12/6 hold the step for about 18 rows: the cue
    // runs in only one step, while 14/4, which blocks for nothing, runs on each of the 8 or 9
    // frames of its row.
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "12/6"), 1);
    EXPECT_GE(std::count(ran.begin(), ran.end(), "14/4"), 8);
}

TEST_F(TimelineTest, CuesWhoseRowsPassDuringABlockingStepNeverRun) {
    // Rows of one frame: the flash at 6/0 and every pulse block for 15 frames, so only every
    // fourth pulse is met; the rows passed meanwhile are not made up later.
    const std::vector<std::string> ran = run_song(frame_us, 6, 6);
    std::vector<std::string> pulses;
    for (const std::string& place : ran)
        if (place.starts_with("6/")) pulses.push_back(place);
    EXPECT_EQ(joined(pulses), "6/0; 6/16; 6/32; 6/48");
}

} // namespace
