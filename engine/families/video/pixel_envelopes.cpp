/*
 * Picks for each region pixel one brighter and one darker whole pixel among P0 and its neighbours,
 * widens both by a margin, and swaps candidate pixels that leave the resulting range for fallback
 * pixels. The three envelope functions differ just in the offset table they hand to a shared
 * builder. The clamp reads the lower and upper pictures built that way, so an envelope call has to
 * come first, and both stages take the region size from lower.
 */
#include "families/video/pixel_envelopes.h"

#include <algorithm>

namespace {

struct Offset {
  int dx, dy;
};

// Envelope of P0 and the neighbours at the given offsets, taken in order.
int buildEnvelope(const PlaneImage3<uint8_t>* src, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                  PlaneImage3<uint8_t>* upper, const Offset* nb, int count) {
  const int w = lower->size.width, h = lower->size.height;
  // Masking means a margin of 260 acts as 4 and -1 acts as 255.
  const int m = margin & 0xFF;
  for (int j = 0; j < h; ++j) {
    const uint8_t* luma = src->row(0, y + j) + x;
    for (int i = 0; i < w; ++i) {
      const int l0 = luma[i];
      Offset up{0, 0}, lo{0, 0};
      for (int k = 0; k < count; ++k) {
        const int l = src->row(0, y + j + nb[k].dy)[x + i + nb[k].dx];
        // The test is against P0, not the best so far: with P0 at 10 and neighbours 50, 20, 5,
        // upper takes the 20 and lower the 5.
        if (l > l0) up = nb[k];
        if (l < l0) lo = nb[k];
      }
      for (int c = 0; c < 3; ++c) {
        const int u = src->row(c, y + j + up.dy)[x + i + up.dx];
        const int d = src->row(c, y + j + lo.dy)[x + i + lo.dx];
        upper->row(c, j)[i] = static_cast<uint8_t>(std::min(255, u + m));
        lower->row(c, j)[i] = static_cast<uint8_t>(std::max(0, d - m));
      }
    }
  }
  return 0;
}

}  // namespace

int pairEnvelopeH(const PlaneImage3<uint8_t>* source, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                  PlaneImage3<uint8_t>* upper, PlaneImage<uint8_t>* /*mask*/) {
  static const Offset nb[] = {{1, 0}};
  return buildEnvelope(source, x, y, margin, lower, upper, nb, 1);
}

int pairEnvelopeV(const PlaneImage3<uint8_t>* source, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                  PlaneImage3<uint8_t>* upper, PlaneImage<uint8_t>* /*mask*/) {
  static const Offset nb[] = {{0, 1}};
  return buildEnvelope(source, x, y, margin, lower, upper, nb, 1);
}

int quadEnvelope(const PlaneImage3<uint8_t>* source, int x, int y, int margin, PlaneImage3<uint8_t>* lower,
                 PlaneImage3<uint8_t>* upper, PlaneImage<uint8_t>* /*mask*/) {
  static const Offset nb[] = {{1, 0}, {0, 1}, {1, 1}};
  return buildEnvelope(source, x, y, margin, lower, upper, nb, 3);
}

int clampToEnvelope(const PlaneImage3<uint8_t>* fallback, PlaneImage3<uint8_t>* candidate, int x, int y,
                    const PlaneImage3<uint8_t>* lower, const PlaneImage3<uint8_t>* upper,
                    PlaneImage<uint8_t>* /*mask*/) {
  const int w = lower->size.width, h = lower->size.height;
  for (int j = 0; j < h; ++j) {
    uint8_t* cy = candidate->row(0, y + j) + x;
    const uint8_t* uy = upper->row(0, j);
    const uint8_t* ly = lower->row(0, j);
    const uint8_t* fy = fallback->row(0, y + j) + x;
    for (int i = 0; i < w; ++i) {
      bool take = cy[i] > uy[i];
      // The lower test sees the candidate as the upper test left it.
      if ((take ? fy[i] : cy[i]) < ly[i]) take = true;
      if (!take) continue;
      // The fallback pixel is copied without a test of its own, so it may itself lie outside the
      // envelope.
      for (int c = 0; c < 3; ++c) candidate->row(c, y + j)[x + i] = fallback->row(c, y + j)[x + i];
    }
  }
  return 0;
}
