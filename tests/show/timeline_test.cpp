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

std::string place_of(const cue& c) {
    return std::to_string(c.position) + "/" + std::to_string(c.row);
}

// What the step must do for a cue of the table: its actions in their fixed order, each
// picture blitted whole where the object table puts it.
std::string actions_of(const cue& c) {
    std::vector<std::string> list;
    if (c.clear) list.push_back("clear");
    if (c.palette != no_palette)
        list.push_back("palette " + std::string(show_objects[c.palette].name));
    for (const cue_blit& b : c.blits) {
        if (b.object == no_object) continue;
        const show_object& o = show_objects[b.object];
        list.push_back("blit " + std::string(o.name) + " (" + std::to_string(o.x) + ", " +
                       std::to_string(o.y) + ") " + std::to_string(o.width) + "x" +
                       std::to_string(o.height));
    }
    if (c.pause) list.push_back("pause " + std::to_string(cue_pause_milliseconds));
    if (c.fade) list.push_back("fade " + std::to_string(c.fade));
    if (c.end) list.push_back("end");
    return joined(list);
}

TEST_F(TimelineTest, EachPlaceRunsExactlyItsCueActionsInOrder) {
    std::map<std::string, std::string> expected;
    for (const cue& c : show_cues)
        expected[place_of(c)] = actions_of(c);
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

// The table as the show is designed, checked on its own: one cue a place, in song order, the
// end last, and a few cues written out in full (the first picture, a flash's held half with
// its pause, a pulse, the last greeting).
TEST(CueTable, HoldsTheShowAsDesigned) {
    ASSERT_EQ(show_cues.size(), 66u);
    for (size_t i = 1; i < show_cues.size(); ++i)
        EXPECT_LT(std::pair(show_cues[i - 1].position, show_cues[i - 1].row),
                  std::pair(show_cues[i].position, show_cues[i].row))
            << "cue " << i << " (" << place_of(show_cues[i]) << ") out of song order";
    for (size_t i = 0; i + 1 < show_cues.size(); ++i)
        EXPECT_FALSE(show_cues[i].end) << "an end cue before the last: " << place_of(show_cues[i]);
    EXPECT_EQ(actions_of(show_cues.back()), "end");
    EXPECT_EQ(place_of(show_cues.back()), "16/40");
    // Each pause holds a picture just put up again before its slow fade.
    for (const cue& c : show_cues) {
        if (!c.pause) continue;
        EXPECT_TRUE(c.blits[0].object != no_object && c.fade == 1) << place_of(c);
    }

    const std::map<std::string, std::string> golden = {
        {"0/2", "clear; palette PALDEMO; blit DEMO (0, 0) 640x480"},
        {"1/0", "clear; palette PAL01; blit KUVAPARI (0, 0) 640x400; blit TEXT01 (0, 400) 640x80"},
        {"6/4", "palette PALKESKI; fade 12"},
        {"12/6", "palette PALDEMO; blit DEMO (0, 0) 640x480; pause 300; fade 1"},
        {"14/36", "blit GREETS09 (400, 350) 229x93"},
        {"16/10", "fade 1"},
    };
    std::map<std::string, std::string> table;
    for (const cue& c : show_cues)
        table[place_of(c)] = actions_of(c);
    for (const auto& [place, list] : golden)
        EXPECT_EQ(table[place], list) << "cue " << place;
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
