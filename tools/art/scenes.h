#pragma once
// The show's scenes: each is one palette with the background and the overlays shown in it.
#include "canvas.h"
#include "quantize.h"

#include <functional>
#include <string>
#include <vector>

// A picture blitted over the background at (x, y). draw receives the part of the screen
// beneath it (as the show leaves it when the overlay appears) and paints the overlay on it.
// A feathered overlay fades back into what lies beneath toward its edges, so the opaque
// rectangle meets the background without a seam (panels and plates with soft shadows).
struct Overlay {
    std::string name;
    int x, y, w, h;
    std::function<void(Image&)> draw;
    bool feathered = false;
};

struct Scene {
    std::string palette;
    Colour6 colour0;
    std::string picture;
    int w, h;
    std::function<void(Image&)> draw;
    std::vector<Overlay> overlays;
};

const std::vector<Scene>& scenes();

// The painters of the pictures, one file each.
void draw_title(Image& img);
void draw_picture_pair(Image& img);
void draw_story_strip(Image& img, const char* line1, const char* line2, int tone);
void draw_shadows(Image& img);
void draw_credit(Image& img, int which);
void draw_centrepiece(Image& img);
void draw_face(Image& img, bool awake);
void draw_children(Image& img);
void draw_quasar(Image& img);
void draw_logo(Image& img);
void draw_greetings_wall(Image& img);
void draw_greeting(Image& img, int which);
void draw_dawn(Image& img);
