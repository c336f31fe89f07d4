// The conversion half of the display exports: host image to 4-byte B, G, R, A pixels.
#pragma once
#include <cstdint>

#include "vlisorbel30.h"

// Returns 1, -3 for a pixel type without three colour channels, or -1001 for a null
// image, image data or dst or a scale that is not positive. Throws the engine's ints
// when a resize plane cannot be allocated (102, 112, 113) or was damaged (103).
int hostToDisplay(const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes, int32_t maxW, int32_t maxH,
                  float scale);
