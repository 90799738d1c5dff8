// The text strips beneath the two story pictures: one or two lines of the story each.
#include "paint.h"
#include "scenes.h"

void draw_story_strip(Image& img, const char* line1, const char* line2, int tone) {
    // tone 0: night blue under the framed pictures; tone 1: dusk violet under the children.
    Rgb top = tone == 0 ? rgb8(16, 20, 44) : rgb8(40, 22, 48);
    Rgb bottom = tone == 0 ? rgb8(2, 3, 10) : rgb8(8, 4, 14);
    Rgb accent = tone == 0 ? rgb8(214, 180, 110) : rgb8(240, 160, 140);
    vertical_gradient(img, 0, img.h, {{0, top}, {1, bottom}});
    Mask rule = rounded_rect(img.w, img.h, 24, 3, img.w - 24.0f, 4.5f, 0.75f);
    paint_with(img, rule, 0, 0, [&](int x, int) {
        float fade = 1 - std::fabs(x - 320.0f) / 300;
        return mix(top, accent, clamp01(fade * 1.4f));
    });
    // A small diamond sits on the middle of the rule.
    Mask gem = polygon(img.w, img.h, {320, -1, 327, 4, 320, 10, 313, 4});
    paint(img, gem, 0, 0, mix(accent, rgb8(255, 255, 240), 0.4f));
    Rgb ink = rgb8(246, 236, 214);
    auto put = [&](const char* s, int baseline) {
        Text t = render_text(s, Face::serif_italic, 23, 6);
        soft_shadow(img, t.mask, centred_left(t, 320) + 2, top_for_baseline(t, baseline) + 2, 2,
                    0.8f);
        text_centred(img, t, 320, baseline, ink);
    };
    if (line2) {
        put(line1, 36);
        put(line2, 66);
    } else {
        put(line1, 51);
    }
}
