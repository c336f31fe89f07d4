// The shared core of the JPEG artefact filters: an 8-bit RGB image compressed and
// decompressed once for each placement of the codec's 8 x 8 block grid, the results
// summed. Each placement puts the image at (dx + 4, dy + 4) on a canvas 8 pixels wider
// and higher, whose border repeats the nearest image pixel, so the block edges fall in
// other places; the average of the placements keeps what they agree on.
#pragma once
#include <cstdint>

#include "foundation/img.h"

struct JpegCodecSettings {
  int useYCbCr = 1;     // 0: R, G and B coded as they are
  int subsampling = 0;  // chroma: 0 none, 1 halved across, other halved across and down
  int quality = 75;     // the codec's 1..100 scale
};

// Placements per axis for a grid step of `shiftStep` (1 or more): ceil(8 / shiftStep).
inline int jpegPlacementsPerAxis(int shiftStep) { return (shiftStep + 7) / shiftStep; }

// Adds the round trip of every placement (offsets dx, dy = -4, -4 + shiftStep, .. below 4)
// of `rgb`'s whole image into `sum` (same size, three sums a pixel; exact: at most 64
// bytes a sum) and returns the number of placements. A placement whose round trip fails
// still counts, with the rows the codec did not deliver taken from the placed image.
// Placements run in parallel on at most `maxThreads` threads (0: the default team); the
// canvas is made row by row for the codec and the decoded rows go straight into the sum,
// so a running placement holds only a few rows and its compressed stream, which may
// grow to the canvas's rows (3 (w + 8) bytes rounded up to 32, h + 8 of them) and
// extraBufferBytes. The sum does not depend on the team. A stream that cannot be had
// throws `bufferError`, other working memory 102. Throws std::invalid_argument when
// shiftStep < 1 or the sizes differ.
int sumJpegPlacements(const IMG3<uint8_t>& rgb, const JpegCodecSettings& codec, int shiftStep, int extraBufferBytes,
                      int bufferError, IMG<uint16_t, 3>& sum, int maxThreads = 0);
