/*
 * Tests the walk over a frame region in overlapping tiles, and the fetch and store routines that
 * move pixels between a four-sample frame and a three-sample tile. Init places the tiler on the
 * first tile; each round then fetches a whole tile with its margins, changes the inner block and
 * stores only that block, until frameTilerNext returns 0. Position-coded frames make misplaced,
 * repeated or skipped pixels visible.
 */
#include "families/video/frame_tiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

TEST(FrameTiler, GridOfTheDocumentedExample) {
  FrameTiler t;
  // The margins come off both sides: 200 - 2 * 38 = 124 and 80 - 2 * 10 = 60. Width 300 then needs
  // 3 columns, the last 300 - 248 = 52 wide, and height 100 needs 2 rows, the last 40 high.
  ASSERT_EQ(frameTilerInit(&t, 200, 80, 38, 10, 0, 0, 300, 100), 1);
  EXPECT_EQ(t.innerW, 124);
  EXPECT_EQ(t.cols, 3);
  EXPECT_EQ(t.lastW, 52);
  EXPECT_EQ(t.innerH, 60);
  EXPECT_EQ(t.rows, 2);
  EXPECT_EQ(t.lastH, 40);
  struct Tile {
    int x, y, curW, curH;
  };
  // Positions are those of the whole tile, margin included, so the first x is 0 - 38 and the next
  // is 124 further on. Tiles run along a row before moving down.
  const Tile want[] = {{-38, -10, 124, 60}, {86, -10, 124, 60}, {210, -10, 52, 60},
                       {-38, 50, 124, 40},  {86, 50, 124, 40},  {210, 50, 52, 40}};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t.x, want[k].x) << k;
    EXPECT_EQ(t.y, want[k].y) << k;
    EXPECT_EQ(t.curW, want[k].curW) << k;
    EXPECT_EQ(t.curH, want[k].curH) << k;
    EXPECT_EQ(frameTilerNext(&t), k < 5 ? 1 : 0) << k;
  }
  // 248 is 2 * 124, so the last column must be a full 124 wide and not 0.
  ASSERT_EQ(frameTilerInit(&t, 200, 80, 38, 10, 0, 0, 248, 60), 1);  // exact multiples
  EXPECT_EQ(t.lastW, 124);
  EXPECT_EQ(t.lastH, 60);
  ASSERT_EQ(frameTilerInit(&t, 200, 80, 38, 10, 0, 0, 100, 30), 1);  // one tile
  EXPECT_EQ(t.curW, 100);
  EXPECT_EQ(t.curH, 30);
  EXPECT_EQ(frameTilerNext(&t), 0);
  // Here 76 - 2 * 38 leaves no inner width, below 20 - 2 * 10 leaves no inner height, and the last
  // region has zero width.
  EXPECT_THROW(frameTilerInit(&t, 76, 80, 38, 10, 0, 0, 300, 100), std::invalid_argument);
  EXPECT_THROW(frameTilerInit(&t, 200, 20, 38, 10, 0, 0, 300, 100), std::invalid_argument);
  EXPECT_THROW(frameTilerInit(&t, 200, 80, 38, 10, 0, 0, 0, 100), std::invalid_argument);
}

// A 4-byte frame whose pixel (x, y) holds (x, y, x + y, 0xA5).
struct Frame {
  // step must stay declared before px, whose size is computed from it. It exceeds 4 * w by 4
  // bytes, so code that assumes tightly packed rows reads the wrong pixels.
  int W, H, step;
  std::vector<uint8_t> px;
  Frame(int w, int h) : W(w), H(h), step(4 * w + 4), px(static_cast<std::size_t>(step) * h, 0) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = at(x, y);
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x + y), p[3] = 0xA5;
      }
  }
  uint8_t* at(int x, int y) { return px.data() + static_cast<std::size_t>(y) * step + 4 * x; }
};

TEST(FrameTiler, DriverLoopTouchesEveryPixelOnceAndKeepsTheFourthByte) {
  // Each tile adds 1 to byte 0 of its inner block: every pixel of the region must gain
  // exactly 1, the rest of the frame and byte 3 nothing; the tiles see nearest-pixel
  // borders where they leave the frame.
  struct Case {
    int tileW, tileH, marginX, marginY, originX, originY, width, height;
  };
  // In order: partial last tiles (97 = 3 * 28 + 13), exact multiples (84 = 3 * 28), no horizontal
  // margin with a shifted origin, and a region smaller than one inner block.
  const Case cases[] = {{40, 30, 6, 5, 0, 0, 97, 61}, {40, 30, 6, 5, 0, 0, 84, 40},
                        {25, 25, 0, 3, 7, 4, 50, 30}, {64, 64, 8, 8, 0, 0, 20, 10}};
  for (const Case& c : cases) {
    Frame frame(c.originX + c.width + 3, c.originY + c.height + 2);
    const Frame before = frame;
    FrameTiler t;
    frameTilerInit(&t, c.tileW, c.tileH, c.marginX, c.marginY, c.originX, c.originY, c.width, c.height);
    std::vector<uint8_t> tile(static_cast<std::size_t>(3) * c.tileW * c.tileH);
    int tiles = 0;
    // The body runs before the first frameTilerNext because init already stands on tile 0.
    do {
      frameTileFetch(tile.data(), 3 * c.tileW, c.tileW, c.tileH, frame.px.data(), frame.step, frame.W, frame.H, t.x, t.y);
      for (int i = 0; i < c.tileH; ++i)
        for (int j = 0; j < c.tileW; ++j) {
          const uint8_t* p = &tile[3 * (i * c.tileW + j)];
          // Byte 0 is left out of the comparison: margins overlap neighbouring tiles, so a pixel
          // may already carry the 1 added by an earlier store.
          const int fx = std::clamp(t.x + j, 0, frame.W - 1), fy = std::clamp(t.y + i, 0, frame.H - 1);
          ASSERT_EQ(p[1], fy) << "tile " << tiles << " at " << j << "," << i;
          ASSERT_EQ(p[2], static_cast<uint8_t>(fx + fy));
        }
      for (int i = 0; i < t.curH; ++i)
        for (int j = 0; j < t.curW; ++j) ++tile[3 * ((c.marginY + i) * c.tileW + c.marginX + j)];
      frameTileStore(frame.px.data(), frame.step, t.x + c.marginX, t.y + c.marginY, t.curW, t.curH, tile.data(),
                     3 * c.tileW, c.marginX, c.marginY);
      ++tiles;
    } while (frameTilerNext(&t));
    EXPECT_EQ(tiles, t.cols * t.rows);
    for (int y = 0; y < frame.H; ++y)
      for (int x = 0; x < frame.W; ++x) {
        const bool inside = x >= c.originX && y >= c.originY && x < c.originX + c.width && y < c.originY + c.height;
        const uint8_t* was = const_cast<Frame&>(before).at(x, y);
        // A pixel stored by two tiles would have gained 2, a skipped one 0.
        ASSERT_EQ(frame.at(x, y)[0], static_cast<uint8_t>(was[0] + (inside ? 1 : 0))) << x << "," << y;
        for (int k = 1; k < 4; ++k) ASSERT_EQ(frame.at(x, y)[k], was[k]);
      }
  }
}

TEST(FrameTiler, ArgbAndSixteenBitTwinsMoveTheColourSamples) {
  Frame frame(6, 4);
  std::vector<uint8_t> tile(3 * 8 * 3);
  frameTileFetchARGB(tile.data(), 24, 8, 3, frame.px.data(), frame.step, 6, 4, 3, 2);  // 5 past the right edge
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 8; ++j) {
      // Columns 6 to 10 repeat column 5, and row 4 repeats row 3.
      const int fx = std::min(3 + j, 5), fy = std::min(2 + i, 3);
      EXPECT_EQ(tile[3 * (i * 8 + j)], fy);
      EXPECT_EQ(tile[3 * (i * 8 + j) + 2], 0xA5);
      EXPECT_EQ(tile[3 * (i * 8 + j) + 1], static_cast<uint8_t>(fx + fy));
    }
  tile[0] = 200;
  frameTileStoreARGB(frame.px.data(), frame.step, 1, 1, 1, 1, tile.data(), 24, 0, 0);
  EXPECT_EQ(frame.at(1, 1)[0], 1);  // byte 0 kept
  EXPECT_EQ(frame.at(1, 1)[1], 200);

  // 16-bit frames of four samples, steps in samples.
  std::vector<uint16_t> f16 = {1, 40000, 32767, 5, 2, 0, 100, 60000};
  std::vector<int16_t> t16(3 * 2);
  std::vector<uint16_t> u16(3 * 2);
  // Signed tiles cap samples at 32767, so 40000 and 60000 both arrive as 32767, while the unsigned
  // fetch below keeps them.
  frameTileFetch16s(t16.data(), 6, 2, 1, f16.data(), 8, 2, 1, 0, 0);
  EXPECT_EQ(t16[0], 32767);
  EXPECT_EQ(t16[1], 32767);
  EXPECT_EQ(t16[2], 5);
  EXPECT_EQ(t16[5], 32767);
  frameTileFetch16(u16.data(), 6, 2, 1, f16.data(), 8, 2, 1, 0, 0);
  EXPECT_EQ(u16[0], 40000);
  EXPECT_EQ(u16[5], 60000);
  t16[3] = -7;
  t16[4] = 1234;
  // The way back clips at zero: -7 is stored as 0.
  frameTileStore16s(f16.data(), 8, 0, 0, 2, 1, t16.data(), 6, 0, 0);
  EXPECT_EQ(f16[4], 2);  // sample 0 kept
  EXPECT_EQ(f16[5], 0);
  EXPECT_EQ(f16[6], 1234);
  u16[0] = 7;
  frameTileStore16(f16.data(), 8, 0, 0, 1, 1, u16.data(), 6, 0, 0);
  EXPECT_EQ(f16[0], 1);
  EXPECT_EQ(f16[1], 7);
  frameTileStore16(f16.data(), 8, 0, 0, 0, 1, u16.data(), 6, 1, 0);  // empty block writes nothing
  EXPECT_EQ(f16[1], 7);
}

}  // namespace
