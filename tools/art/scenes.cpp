#include "scenes.h"

namespace {

// The story told under the framed pictures and under the children, one strip per cue.
struct Line {
    const char* first;
    const char* second;
};
constexpr Line night_story[] = {
    {"The town slept under a cold, patient moon.", nullptr},
    {"Only one window still glowed,", "and from it came a quiet tune."},
    {"Note by note, the tune kept the long night company.", nullptr},
    {"Far in the east, the ink of the sky", "began to thin into blue."},
    {"The tune played on, waiting for the sun.", nullptr},
};
constexpr Line hill_story[] = {
    {"On the hill above the town, two children lay awake.", nullptr},
    {"They counted the stars as they went out,", "one by one, like candles."},
    {"Each star that faded left a note behind.", nullptr},
    {"The notes drifted down to the window", "where the tune was playing."},
    {"Birds woke in the birches and joined in.", nullptr},
    {"The cold grey turned to rose, the rose to gold.", nullptr},
    {"The children held their breath.", nullptr},
    {"And then, at last, the sun came up.", nullptr},
};

Overlay strip(std::string name, const Line& line, int tone) {
    return {std::move(name), 0, 400, 640, 80, [line, tone](Image& img) {
                draw_story_strip(img, line.first, line.second, tone);
            }};
}

Overlay credit(std::string name, int x, int y, int w, int h, int which) {
    return {std::move(name), x, y, w, h, [which](Image& img) { draw_credit(img, which); }, true};
}

Overlay greeting(std::string name, int x, int y, int w, int h, int which) {
    return {std::move(name), x, y, w, h, [which](Image& img) { draw_greeting(img, which); }, true};
}

std::vector<Scene> make_scenes() {
    constexpr Colour6 black{0, 0, 0};
    std::vector<Scene> s;
    s.push_back({"PALDEMO", black, "DEMO", 640, 480, draw_title, {}});
    Scene pair{"PAL01", black, "KUVAPARI", 640, 400, draw_picture_pair, {}};
    for (int i = 0; i < 5; ++i)
        pair.overlays.push_back(strip("TEXT0" + std::to_string(i + 1), night_story[i], 0));
    s.push_back(pair);
    s.push_back(
        {"USVAPAL",
         black,
         "VARJOUSVA",
         640,
         480,
         draw_shadows,
         {credit("CREDIT01", 220, 10, 320, 160, 0), credit("CREDIT02", 300, 155, 322, 178, 1),
          credit("CREDIT03", 260, 310, 310, 172, 2)}});
    s.push_back({"PALKESKI", black, "KESKI", 640, 480, draw_centrepiece, {}});
    s.push_back(
        {"PALNAAMA", {0, 2, 2}, "NAAMA", 640, 480, [](Image& i) { draw_face(i, true); }, {}});
    s.push_back(
        {"PALNAAMA2", black, "NAAMA2", 640, 480, [](Image& i) { draw_face(i, false); }, {}});
    Scene children{"PALLAPSET", black, "LAPSET", 640, 400, draw_children, {}};
    for (int i = 0; i < 8; ++i)
        children.overlays.push_back(strip("TEXT20" + std::to_string(i + 1), hill_story[i], 1));
    s.push_back(children);
    s.push_back({"PALQUASAR", black, "QUASAR", 640, 480, draw_quasar, {}});
    s.push_back({"PALLOGO", black, "LOGO", 640, 480, draw_logo, {}});
    s.push_back(
        {"PALGREETS",
         black,
         "GREETS",
         640,
         480,
         draw_greetings_wall,
         {greeting("GREETS01", 75, 110, 277, 77, 0), greeting("GREETS02", 435, 75, 144, 79, 1),
          greeting("GREETS03", 375, 180, 102, 85, 2), greeting("GREETS04", 125, 220, 160, 79, 3),
          greeting("GREETS05", 55, 300, 174, 87, 4), greeting("GREETS06", 290, 280, 128, 81, 5),
          greeting("GREETS07", 450, 245, 108, 82, 6), greeting("GREETS08", 165, 390, 145, 79, 7),
          greeting("GREETS09", 400, 350, 229, 93, 8)}});
    s.push_back({"PALSARASTUS", black, "SARASTUS", 640, 480, draw_dawn, {}});
    return s;
}

} // namespace

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> all = make_scenes();
    return all;
}
