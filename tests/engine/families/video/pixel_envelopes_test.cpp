#include "families/video/pixel_envelopes.h"

#include <gtest/gtest.h>

#include <array>

#include "plane_records.h"

namespace {

using Pixel = std::array<int, 3>;

struct Picture : OwnedPlanes3<uint8_t> {
  Picture(int w, int h) : OwnedPlanes3<uint8_t>(w, h) { fill([](int, int, int) { return 0; }); }
  void set(int x, int y, Pixel p) {
    for (int c = 0; c < 3; ++c) at(c, x, y) = static_cast<uint8_t>(p[c]);
  }
  Pixel get(int x, int y) { return {at(0, x, y), at(1, x, y), at(2, x, y)}; }
};

using EnvelopeFn = int (*)(const PlaneImage3<uint8_t>*, int, int, int, PlaneImage3<uint8_t>*,
                           PlaneImage3<uint8_t>*, PlaneImage<uint8_t>*);

TEST(PixelEnvelopes, PairsTakeTheBrighterAndDarkerPixelWithMargin) {
  // Source read from (1, 1): region pixel (0, 0) pairs (1, 1) with (2, 1) or (1, 2).
  struct Case {
    EnvelopeFn fn;
    Pixel p0, neighbour;
    int margin;
    Pixel lower, upper;
  };
  const Case cases[] = {
      {pairEnvelopeH, {100, 40, 50}, {120, 60, 70}, 0, {100, 40, 50}, {120, 60, 70}},
      {pairEnvelopeH, {100, 40, 50}, {80, 60, 70}, 5, {75, 55, 65}, {105, 45, 55}},
      {pairEnvelopeV, {100, 40, 50}, {120, 60, 70}, 3, {97, 37, 47}, {123, 63, 73}},
      // Equal luma: both envelopes keep P0 whatever the chroma.
      {pairEnvelopeH, {90, 10, 20}, {90, 200, 210}, 0, {90, 10, 20}, {90, 10, 20}},
      {pairEnvelopeV, {90, 10, 20}, {90, 200, 210}, 0, {90, 10, 20}, {90, 10, 20}},
      // Saturation at both ends; the margin is used as a byte (266 acts as 10).
      {pairEnvelopeH, {250, 128, 128}, {5, 2, 250}, 10, {0, 0, 240}, {255, 138, 138}},
      {pairEnvelopeH, {250, 128, 128}, {5, 2, 250}, 266, {0, 0, 240}, {255, 138, 138}},
  };
  for (const Case& c : cases) {
    Picture src(4, 4), lower(1, 1), upper(1, 1);
    OwnedPlane<uint8_t> mask(1, 1);
    src.set(1, 1, c.p0);
    src.set(2, 1, c.fn == pairEnvelopeH ? c.neighbour : Pixel{c.p0[0], 0, 0});
    src.set(1, 2, c.fn == pairEnvelopeV ? c.neighbour : Pixel{c.p0[0], 0, 0});
    c.fn(&src.rec, 1, 1, c.margin, &lower.rec, &upper.rec, &mask.rec);
    EXPECT_EQ(lower.get(0, 0), c.lower);
    EXPECT_EQ(upper.get(0, 0), c.upper);
  }
}

TEST(PixelEnvelopes, QuadTakesTheLastBrighterAndLastDarkerNeighbour) {
  Picture src(3, 3), lower(2, 1), upper(2, 1);
  OwnedPlane<uint8_t> mask(2, 1);
  // Block at (0, 0): L(P0) = 10, L(P1) = 50, L(P2) = 20, L(P3) = 5.
  src.set(0, 0, {10, 1, 1});
  src.set(1, 0, {50, 2, 2});
  src.set(0, 1, {20, 3, 3});
  src.set(1, 1, {5, 4, 4});
  // Block at (1, 0): P0 = 50 brighter than every neighbour (P1 = (2, 0) = 0).
  src.set(2, 1, {60, 7, 7});
  quadEnvelope(&src.rec, 0, 0, 0, &lower.rec, &upper.rec, &mask.rec);
  EXPECT_EQ(upper.get(0, 0), (Pixel{20, 3, 3}));  // last brighter, not the brightest
  EXPECT_EQ(lower.get(0, 0), (Pixel{5, 4, 4}));
  EXPECT_EQ(upper.get(1, 0), (Pixel{60, 7, 7}));
  // P1 = (2, 0) with luma 0 is the darkest, but P2 = (1, 1) comes later.
  EXPECT_EQ(lower.get(1, 0), (Pixel{5, 4, 4}));
}

TEST(PixelEnvelopes, ClampReplacesCandidatesOutsideTheEnvelope) {
  // Region 4 x 1 read at (1, 2) of the candidate and the fallback.
  Picture lower(4, 1), upper(4, 1), cand(6, 4), fb(6, 4);
  OwnedPlane<uint8_t> mask(4, 1);
  const Pixel lo{100, 0, 0}, up{150, 0, 0};
  const Pixel candidates[] = {{120, 11, 12}, {150, 13, 14}, {151, 15, 16}, {99, 17, 18}};
  const Pixel fallbacks[] = {{1, 1, 1}, {2, 2, 2}, {90, 3, 3}, {130, 4, 4}};
  for (int i = 0; i < 4; ++i) {
    lower.set(i, 0, lo);
    upper.set(i, 0, up);
    cand.set(1 + i, 2, candidates[i]);
    fb.set(1 + i, 2, fallbacks[i]);
  }
  cand.set(0, 2, {250, 250, 250});  // outside the region: untouched
  clampToEnvelope(&fb.rec, &cand.rec, 1, 2, &lower.rec, &upper.rec, &mask.rec);
  EXPECT_EQ(cand.get(1, 2), candidates[0]);  // inside
  EXPECT_EQ(cand.get(2, 2), candidates[1]);  // equal to the upper luma: kept
  EXPECT_EQ(cand.get(3, 2), fallbacks[2]);   // above, and the darker fallback ends as it is
  EXPECT_EQ(cand.get(4, 2), fallbacks[3]);   // below
  EXPECT_EQ(cand.get(0, 2), (Pixel{250, 250, 250}));
}

}  // namespace
