#include "families/video/frame_deinterlace_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/plane_copy.h"
#include "interlaced_frames.h"
#include "families/video/field_block_drivers.h"

namespace {

TEST(DeinterlaceNode, FieldChoiceFollowsThePeriod) {
  struct Case {
    int64_t index;
    int period, flip, order, even, tff;
  };
  const Case cases[] = {
      // period 4: index mod 4 = 0, 1, 3 flipped (the earlier field), 2 follows fieldFlip
      {8, 4, 0, 0, 1, 1}, {9, 4, 0, 0, 1, 1}, {10, 4, 0, 0, 0, 1}, {11, 4, 0, 0, 1, 1},
      {10, 4, 1, 0, 1, 1}, {10, 4, 0, 1, 1, 0}, {9, 4, 0, 1, 0, 0}, {10, 4, 1, 1, 0, 0},
      // period 1: every frame flipped
      {7, 1, 0, 0, 1, 1}, {7, 1, 0, 1, 0, 0},
      // period 8: q1 = 2, q3 = 6
      {2, 8, 0, 0, 1, 1}, {3, 8, 0, 0, 0, 1}, {5, 8, 0, 0, 0, 1}, {6, 8, 0, 0, 1, 1}};
  for (const Case& c : cases) {
    const dinode::FieldChoice f = dinode::fieldChoice(c.index, c.period, c.flip, c.order);
    EXPECT_EQ(f.currentIsEven, c.even) << c.index << " " << c.period << " " << c.flip << " " << c.order;
    EXPECT_EQ(f.topFieldFirst, c.tff) << c.index << " " << c.period << " " << c.flip << " " << c.order;
  }
}

// Source frames: Y, Cb, Cr planes taken from the R, G, B of an interlaced photo sequence
// (16-bit planes x 128); indices outside 0 .. count - 1 have no frame.
template <class T>
class SourceNode : public CFrameP<T> {
 public:
  const std::vector<interlaced::Frame>* frames = nullptr;
  int planesWanted = 3;

 protected:
  int computeFrame() override {
    if (this->index < 0 || this->index >= static_cast<int64_t>(frames->size())) return FRAME_NO_FRAME;
    const interlaced::Frame& f = (*frames)[static_cast<size_t>(this->index)];
    this->planeCount = planesWanted;
    for (int c = 0; c < planesWanted; ++c) {
      ensurePlaneImageSize(&this->planes[c], f.width, f.height);
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
          this->planes[c].row(y)[x] = static_cast<T>(f.at(x, y)[c] * (sizeof(T) == 1 ? 1 : 128));
    }
    return 0;
  }
};

struct BlockCall {
  int x, y, even, tff, radius;
  float strength, spatialWeight, balance;
  bool outerMissing;
};

// The node under test: the deinterlacing body with a line-average deinterlacer in the
// plane driver, recording every block call (blocks run side by side).
template <class T>
class LineAverageNode : public CFrameP<T> {
 public:
  std::vector<BlockCall> calls;
  std::mutex callsLock;

 protected:
  int computeFrame() override {
    return dinode::computeDeinterlaced<T>(
        *this, [this](const PlaneImage<T>* const planes[5], PlaneImage<T>* out, int x, int y, int bw, int bh,
                      int even, int tff, int radius, float strength, float spatial, float balance) {
          {
            std::lock_guard<std::mutex> lock(callsLock);
            calls.push_back({x, y, even, tff, radius, strength, spatial, balance, !planes[0] || !planes[4]});
          }
          auto kernel = [](const PlaneImage<T>* const(&f)[9], PlaneImage<T>* kept, PlaneImage<T>* missing) {
            copyToSized(f[0], kept);
            for (int r = 0; r + 1 < f[0]->size.height; ++r)
              for (int c = 0; c < f[0]->size.width; ++c) {
                const int s = f[0]->row(r)[c] + f[0]->row(r + 1)[c];
                missing->row(r)[c] = static_cast<T>((s + ((s >> 1) & 1)) >> 1);
              }
          };
          fieldblock::deinterlacePlanes<T>(kernel, planes, out, x, y, bw, bh, even, tff);
        });
  }
};

template <class T>
struct Graph {
  std::vector<interlaced::Frame> frames;
  SourceNode<T> src[5];
  FrameInputs in;
  CentredFrameWindow window{5};
  DIParams params;
  LineAverageNode<T> node;
  int progressCalls = 0, stopAt = 0;
  static int progress(void* ctx) {
    auto* g = static_cast<Graph*>(ctx);
    ++g->progressCalls;
    return g->progressCalls == g->stopAt ? 0x55 : 0;
  }
  Graph(int W, int H, int planes = 3) {
    const interlaced::Photo photo = interlaced::loadPhoto("chelsea.png");
    if (!photo.empty()) frames = interlaced::interlacedFrames(photo, W, H, {2, 1, 120, 40}, 12, true);
    in.count = 5;
    for (int k = 0; k < 5; ++k) {
      src[k].frames = &frames;
      src[k].planesWanted = planes;
      in.node[k] = &src[k];
    }
    params.fieldOrder = 0;
    params.radius = 3;
    params.strength = 7.0f;
    params.spatialWeight = 0.25f;
    params.balance = 0.5f;
    window.fieldPeriod = 1;
    node.inputs = &in;
    node.window = &window;
    node.params = &params;
    node.progress = progress;
    node.progressContext = this;
    node.planeCount = planes;
  }
};

template <class T>
int mean2(int a, int b) {
  const int s = a + b;
  return (s + ((s >> 1) & 1)) >> 1;
}

TEST(DeinterlaceNode, RebuildsTheOtherFieldOfTheCentreFrame) {
  const int W = 200, H = 100;
  // Period 1 keeps the earlier (even) field; frame 6 in a period of 4 (6 mod 4 = 2, the
  // middle half, fieldFlip 0) keeps the later (odd) one.
  for (int period : {1, 4}) {
    SCOPED_TRACE(period);
    const int even = period == 1 ? 1 : 0;
    Graph<uint8_t> g(W, H);
    ASSERT_FALSE(g.frames.empty());
    g.window.fieldPeriod = period;
    ASSERT_EQ(g.node.getFrame(6), 0);
    ASSERT_EQ(g.node.index, 6);
    // 200 x 100: 2 x 2 blocks of 102 x 52, one progress call each.
    ASSERT_EQ(g.node.calls.size(), 4u);
    EXPECT_EQ(g.progressCalls, 4);
    for (const BlockCall& c : g.node.calls) {
      EXPECT_TRUE(c.x == 0 || c.x == 102);
      EXPECT_TRUE(c.y == 0 || c.y == 52);
      EXPECT_EQ(c.even, even);
      EXPECT_EQ(c.tff, 1);
      EXPECT_EQ(c.radius, 3);
      EXPECT_EQ(c.strength, 7.0f);
      EXPECT_EQ(c.spatialWeight, 0.25f);
      EXPECT_EQ(c.balance, 0.5f);
      EXPECT_FALSE(c.outerMissing);
    }
    const interlaced::Frame& centre = g.frames[6];
    for (int c = 0; c < 3; ++c) {
      const PlaneImage<uint8_t>& p = g.node.planes[c];
      ASSERT_EQ(p.size.width, W);
      ASSERT_EQ(p.size.height, H);
      // Luma: kept rows and averaged rows of the other field between the first and the
      // last row, which the blocks cannot rebuild and which hold the centre's border band.
      // Chroma: the other field's rows from 2 - even up to 2 n - even (n = H / 2 - 2)
      // averaged, all others the centre's.
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int own = centre.at(x, y)[c];
          int want = own;
          const bool other = y % 2 == even;
          const bool rebuilt = c == 0 ? other && y >= 1 && y <= H - 2 : other && y >= 2 - even && y <= H - 4 - even;
          if (rebuilt) want = mean2<uint8_t>(centre.at(x, y - 1)[c], centre.at(x, y + 1)[c]);
          ASSERT_EQ(p.row(y)[x], want) << "plane " << c << " at " << x << "," << y;
        }
    }
  }
}

TEST(DeinterlaceNode, MissingInputsAndWrongWindows) {
  const int W = 200, H = 100;
  {
    Graph<int16_t> g(W, H);
    ASSERT_EQ(g.node.getFrame(1), 0);  // window -1 .. 3: input -1 is missing
    ASSERT_FALSE(g.node.calls.empty());
    EXPECT_EQ(g.node.calls[0].balance, 0.0f);
    EXPECT_TRUE(g.node.calls[0].outerMissing);
    EXPECT_EQ(g.node.calls[0].strength, 7.0f * 128);
  }
  {
    Graph<int16_t> g(W, H);
    ASSERT_EQ(g.node.getFrame(-2), 0);  // the centre is missing: the node stays empty
    EXPECT_EQ(g.node.index, FRAME_NONE);
    EXPECT_TRUE(g.node.calls.empty());
  }
  {
    Graph<uint8_t> g(W, H);
    CentredFrameWindow seven(7);
    FrameInputs in7;
    SourceNode<uint8_t> more[2];
    in7 = g.in;
    in7.count = 7;
    for (int k = 0; k < 2; ++k) {
      more[k].frames = &g.frames;
      in7.node[5 + k] = &more[k];
    }
    g.node.inputs = &in7;
    g.node.window = &seven;
    EXPECT_EQ(g.node.getFrame(6), FRAME_ERR_DI_WINDOW);
    EXPECT_EQ(g.node.index, FRAME_NONE);
    EXPECT_EQ(g.node.planes[0].data, nullptr);
  }
}

TEST(DeinterlaceNode, AStopFromProgressSkipsTheRemainingBlocksButNotTheChroma) {
  const int W = 200, H = 100;
  Graph<uint8_t> g(W, H);
  g.stopAt = 2;
  EXPECT_EQ(g.node.getFrame(6), 0x55);
  EXPECT_EQ(g.node.index, FRAME_NONE);
  EXPECT_EQ(g.node.calls.size(), 1u);
  EXPECT_EQ(g.progressCalls, 2);  // no further calls once a stop value is recorded
  const PlaneImage<uint8_t>& cb = g.node.planes[1];
  ASSERT_EQ(cb.size.height, H);
  EXPECT_EQ(cb.row(3)[10], mean2<uint8_t>(g.frames[6].at(10, 2)[1], g.frames[6].at(10, 4)[1]));
}

TEST(DeinterlaceNode, ASinglePlaneNodeWritesLumaOnly) {
  const int W = 200, H = 100;
  Graph<uint8_t> g(W, H, 1);
  ASSERT_EQ(g.node.getFrame(6), 0);
  EXPECT_EQ(g.node.planes[0].size.width, W);
  EXPECT_EQ(g.node.planes[1].data, nullptr);
  EXPECT_EQ(g.node.planes[2].data, nullptr);
}

}  // namespace

namespace {

template <class T>
void expectSameAsLineAverageNode() {
  // With strength below 0.50001 the deinterlacer averages lines: the real node must then
  // match the line-average node pixel for pixel, chroma included.
  const int W = 180, H = 120;
  Graph<T> g(W, H);
  ASSERT_FALSE(g.frames.empty());
  g.params.strength = sizeof(T) == 1 ? 0.4f : 0.4f / 128;
  ASSERT_EQ(g.node.getFrame(7), 0);
  CFrameDIP<T> real;
  real.inputs = &g.in;
  real.window = &g.window;
  real.params = &g.params;
  real.progress = Graph<T>::progress;
  real.progressContext = &g;
  real.planeCount = 3;
  g.node.invalidate();  // the sources are recomputed for the second node
  ASSERT_EQ(real.getFrame(7), 0);
  ASSERT_EQ(g.node.getFrame(7), 0);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(real.planes[c].row(y)[x], g.node.planes[c].row(y)[x]) << c << " " << x << "," << y;
}

TEST(DeinterlaceNode, RealDeinterlacerMatchesLineAveraging8u) { expectSameAsLineAverageNode<uint8_t>(); }
TEST(DeinterlaceNode, RealDeinterlacerMatchesLineAveraging16s) { expectSameAsLineAverageNode<int16_t>(); }

}  // namespace
