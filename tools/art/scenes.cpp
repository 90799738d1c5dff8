/*
 * Pairs entries of the show's object table with the functions that draw them, giving the list of
 * scenes the generator renders one by one. Names, sizes and places come from the table by index;
 * the drawing is stored as callables that run only when a scene is rendered. Overlays are drawn in
 * list order, each over the screen left by those before it, so their order here affects the
 * picture. The whole list is built on the first request, so a palette mismatch ends the program
 * before any scene is drawn.
 */
#include "scenes.h"

#include "fail.h"
#include "show/objects.h"

namespace {

// The story told under the framed pictures and under the children, one strip per cue.
struct Line {
    const char* first;
    // Null when the strip has a single line of text.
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

// The object table's entry of a picture or palette, which gives its name, size and place.
const show_object& object(int index) {
    return show_objects[size_t(index)];
}

// Searches the table from the start and returns a reference to the entry itself; a name that is
// not found ends the program, so callers need no check.
const show_object& named(const std::string& name) {
    for (const show_object& o : show_objects)
        if (o.name == name) return o;
    fail("no object is named " + name);
}

Overlay overlay(int index, std::function<void(Image&)> draw, bool feathered) {
    const show_object& o = object(index);
    return {std::string(o.name), o.x, o.y, o.width, o.height, std::move(draw), feathered};
}

Overlay strip(int index, const Line& line, int tone) {
    // The line is captured by copy, which copies just two pointers to string literals, so the
    // callable stays valid after this function returns.
    return overlay(
        index, [line, tone](Image& img) { draw_story_strip(img, line.first, line.second, tone); },
        false);
}

Overlay credit(int index, int which) {
    return overlay(index, [which](Image& img) { draw_credit(img, which); }, true);
}

Overlay greeting(int index, int which) {
    return overlay(index, [which](Image& img) { draw_greeting(img, which); }, true);
}

// A scene of the palette `palette`: its background picture and overlays, each of which the
// object table shows in that palette.
Scene scene(int palette, Colour6 colour0, int picture, std::function<void(Image&)> draw,
            std::vector<Overlay> overlays = {}) {
    const show_object& p = object(picture);
    if (p.palette != palette) fail(std::string(p.name) + " is not shown in its scene's palette");
    // An overlay keeps its name but not its table index, so its entry is looked up again by name
    // to compare palettes.
    for (const Overlay& o : overlays)
        if (named(o.name).palette != palette) fail(o.name + " is not shown in its scene's palette");
    return {std::string(object(palette).name),
            colour0,
            std::string(p.name),
            p.width,
            p.height,
            std::move(draw),
            std::move(overlays)};
}

std::vector<Scene> make_scenes() {
    constexpr Colour6 black{0, 0, 0};
    std::vector<Scene> s;
    s.push_back(scene(PALDEMO, black, DEMO, draw_title));
    // The strips and greetings stand in the table one after another, in the order shown.
    std::vector<Overlay> night;
    // The loop count must match the length of night_story, and the table indices must be
    // consecutive: i = 2 pairs TEXT01 + 2 with the third line.
    for (int i = 0; i < 5; ++i)
        night.push_back(strip(TEXT01 + i, night_story[i], 0));
    s.push_back(scene(PAL01, black, KUVAPARI, draw_picture_pair, std::move(night)));
    s.push_back(scene(USVAPAL, black, VARJOUSVA, draw_shadows,
                      {credit(CREDIT01, 0), credit(CREDIT02, 1), credit(CREDIT03, 2)}));
    s.push_back(scene(PALKESKI, black, KESKI, draw_centrepiece));
    // Colour 0 is given in 6-bit components, and build_palette keeps it fixed at entry 0.
    s.push_back(scene(PALNAAMA, {0, 2, 2}, NAAMA, [](Image& i) { draw_face(i, true); }));
    s.push_back(scene(PALNAAMA2, black, NAAMA2, [](Image& i) { draw_face(i, false); }));
    std::vector<Overlay> hill;
    for (int i = 0; i < 8; ++i)
        hill.push_back(strip(TEXT201 + i, hill_story[i], 1));
    s.push_back(scene(PALLAPSET, black, LAPSET, draw_children, std::move(hill)));
    s.push_back(scene(PALQUASAR, black, QUASAR, draw_quasar));
    s.push_back(scene(PALLOGO, black, LOGO, draw_logo));
    std::vector<Overlay> greetings;
    // The same i picks both the table entry and the plate in draw_greeting, so the count must not
    // exceed the nine plates there.
    for (int i = 0; i < 9; ++i)
        greetings.push_back(greeting(GREETS01 + i, i));
    s.push_back(scene(PALGREETS, black, GREETS, draw_greetings_wall, std::move(greetings)));
    s.push_back(scene(PALSARASTUS, black, SARASTUS, draw_dawn));
    return s;
}

} // namespace

const std::vector<Scene>& scenes() {
    // Built once, on the first call; the returned reference stays valid for later calls.
    static const std::vector<Scene> all = make_scenes();
    return all;
}
