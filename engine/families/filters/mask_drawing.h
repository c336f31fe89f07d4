// Raster drawing into 8-bit masks (one byte per pixel, row step in bytes). No
// antialiasing; every write is clipped to the width x height mask.
#pragma once
#include <cstdint>

// Sets row y from min(x0, x1) to max(x0, x1) (clipped) to value. Returns 1 when
// something was drawn, 0 when y lies outside or the clipped span is empty.
int drawHLine8u(uint8_t* data, int step, int width, int height, int x0, int x1, int y,
                uint8_t value);

// Filled disc: radius 0 sets the single pixel (cx, cy); otherwise row cy + dy gets the
// span cx - half .. cx + half with half = trunc(sqrt(radius^2 - dy^2) + 0.49). Returns 0
// for a negative radius or a single pixel outside the mask, else 1.
int drawDisc8u(uint8_t* data, int step, int width, int height, int cx, int cy, int radius,
               uint8_t value);

// Thick line: discs of `radius` at (x0, y0) and at every step along the longer axis to
// (x1, y1) inclusive; the other coordinate is trunc(slope * t + intercept + 0.49999) in
// single precision. A negative radius draws nothing. Returns 1.
int drawLine8u(uint8_t* data, int step, int width, int height, int x0, int y0, int x1, int y1,
               int radius, uint8_t value);
