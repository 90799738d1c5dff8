#pragma once
// Painting helpers shared by the scenes: text placement, shadows, skies, stars.
#include "canvas.h"
#include "text.h"

#include <cstdint>
#include <vector>

// Paints text with its baseline at y, centred on cx (or starting at x when left-aligned).
void text_centred(Image& img, const Text& t, float cx, int y, Rgb colour, float opacity = 1);
void text_left(Image& img, const Text& t, int x, int y, Rgb colour, float opacity = 1);
// Column of the text mask's left edge for a centred placement, and row of its top.
int centred_left(const Text& t, float cx);
int top_for_baseline(const Text& t, int y);
// A soft shadow of a mask, darkening the picture by up to `opacity`.
void soft_shadow(Image& img, const Mask& m, int ox, int oy, int radius, float opacity,
                 Rgb tint = {});
// A glow of colour c round a mask: the mask blurred by `radius` within its own bounds, added
// as light.
void halo(Image& img, const Mask& m, int ox, int oy, int radius, Rgb c, float strength);
// A vertical gradient over rows y0..y1 of the picture.
void vertical_gradient(Image& img, int y0, int y1, const std::vector<Stop>& stops);
// Scattered stars: brightness falls off below fade_y.
void stars(Image& img, uint64_t seed, int count, int fade_y0, int fade_y1, float brightness = 1);
// Adds a radial glow of colour c around (cx, cy).
void radial_glow(Image& img, float cx, float cy, float radius, Rgb c, float strength = 1);
// A cross of soft light rays through (cx, cy): a vertical one reaching half_h up and down,
// then a horizontal one reaching half_w left and right, each `width` wide.
void light_cross(Image& img, float cx, float cy, float half_w, float half_h, float width, Rgb c,
                 float strength);
// Darkens the edges of the picture.
void vignette(Image& img, float strength);
