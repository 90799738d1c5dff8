#pragma once
// The display's colour: palette components are 6-bit VGA DAC values (0..63).

#include <cstdint>

// A 6-bit DAC component (0..63) as an 8-bit intensity, rounded: 63 -> 255.
constexpr uint8_t dac_to_8bit(int component) {
    return static_cast<uint8_t>((component * 255 + 31) / 63);
}
