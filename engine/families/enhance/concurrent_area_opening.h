// Area opening of an 8-bit grey image with 4-connectivity on a max-tree built by several
// threads: each pixel takes the highest level t at which its component of {image >= t}
// has at least lambda pixels, or the image's minimum. The result is the same for any
// strip size and any team.
#pragma once
#include <cstddef>
#include <cstdint>

#include "families/enhance/max_tree.h"

// Pixels each strip of an image holds at least, the last one excepted: a smaller image is
// one strip, which the area opening keeps on one thread.
constexpr uint64_t kAreaOpeningStripPixels = uint64_t{1} << 18;

// Strips of whole rows the opening cuts an image into: as many rows each as hold
// stripPixels pixels, the last strip what is left.
uint64_t AreaOpeningStrips(uint64_t width, uint64_t height, uint64_t stripPixels = kAreaOpeningStripPixels);

// Writes the opening of `image` to `out` (rows outStep bytes apart; it must not overlap
// the image) and returns true; returns false, out untouched, when the image is empty or
// memory runs out. The tree is built on the strips side by side, then the strips' trees
// are merged along their boundaries.
bool ConcurrentAreaOpening(const GrayBuffer8& image, uint64_t lambda, uint8_t* out, std::ptrdiff_t outStep,
                           uint64_t stripPixels = kAreaOpeningStripPixels);
