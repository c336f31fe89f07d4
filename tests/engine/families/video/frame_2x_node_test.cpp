/*
 * Checks a node that doubles a frame's width and height from a window of seven source frames.
 * Graph wires seven sources, the window, the parameters and a progress callback to the node. Tests
 * adjust that setup, then pull frame 3 with getFrame, which makes source k deliver frame k and
 * source 3 the centre. Luma is judged by its RMS error against known half-pixel samples, chroma by
 * exact values. Output planes start at 17, so a test can tell which ones a run left alone.
 */
#include "families/video/frame_2x_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/plane_fill.h"
#include "shifted_sequence.h"

namespace {

TEST(Frame2XNode, BlockGrid) {
  struct Case {
    int w, h, bx, by, bw, bh;
  };
  // The expected block is the even share of the frame rounded up to an even number, plus 2: 1080 /
  // 8 = 135, then 136, then 138. Together the blocks reach past the frame, 8 x 138 = 1104 rows for
  // 1080.
  const Case cases[] = {{200, 120, 4, 4, 52, 32}, {1920, 1080, 15, 8, 130, 138}, {60, 40, 4, 4, 18, 12}};
  for (const Case& c : cases) {
    const DeinterlaceGrid g = frame2xBlockGrid(c.w, c.h);
    EXPECT_EQ(g.bx, c.bx) << c.w << "x" << c.h;
    EXPECT_EQ(g.by, c.by) << c.w << "x" << c.h;
    EXPECT_EQ(g.bw, c.bw) << c.w << "x" << c.h;
    EXPECT_EQ(g.bh, c.bh) << c.w << "x" << c.h;
  }
}

// Input frames: plane 0 the luma of a photo moving by half a pixel a frame in both
// directions; planes 1 and 2 a constant per frame (chroma[k] + plane - 1), so medians can
// be told apart. 16-bit planes hold the values x 128. Indices outside 0 .. count - 1 have
// no frame.
template <class T>
class SourceNode : public CFrameP<T> {
 public:
  const ShiftedSequence* seq = nullptr;
  // A count below 7 makes the later frames of the window missing. It must not exceed the size of
  // chroma, which is indexed by frame number.
  int count = 7, planesWanted = 3;
  std::vector<int> chroma = {50, 10, 200, 30, 90, 70, 5};

 protected:
  int computeFrame() override {
    if (this->index < 0 || this->index >= count) return FRAME_NO_FRAME;
    const int k = static_cast<int>(this->index), W = seq->width, H = seq->height;
    // The largest 8-bit value still fits a signed 16-bit pixel: 255 x 128 = 32640.
    const int scale = sizeof(T) == 1 ? 1 : 128;
    this->planeCount = planesWanted;
    for (int c = 0; c < planesWanted; ++c) {
      ensurePlaneImageSize(&this->planes[c], W, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          this->planes[c].row(y)[x] = static_cast<T>(
              scale * (c == 0 ? std::lround(seq->at(k, x, y)) : chroma[static_cast<std::size_t>(k)] + c - 1));
    }
    return 0;
  }
};

// The node keeps pointers to this object's own members and to the object itself, so a Graph must
// stay where it was built and not be copied.
template <class T>
struct Graph {
  SourceNode<T> src[7];
  FrameInputs in;
  CentredFrameWindow window{7};
  SR2XParams params;
  CFrame2XP<T> node;
  // Calls are counted from 1, so a stopAt of 0 matches none and the run goes to its end.
  int progressCalls = 0, stopAt = 0;
  static int progress(void* ctx) {
    auto* g = static_cast<Graph*>(ctx);
    ++g->progressCalls;
    return g->progressCalls == g->stopAt ? 7 : 0;
  }
  Graph(const ShiftedSequence& seq, int count = 7) {
    in.count = 7;
    for (int k = 0; k < 7; ++k) {
      src[k].seq = &seq;
      src[k].count = count;
      in.node[k] = &src[k];
    }
    params.strength = params.leadStrength = 6.0f;
    params.temporalWeight = 0.62f;
    params.searchRange = 3;
    params.edgeStrength = 1.0f;
    node.inputs = &in;
    node.window = &window;
    node.params = &params;
    node.progress = progress;
    node.progressContext = this;
    node.planeCount = 3;
    node.chromaEnabled = 1;
    for (auto& p : node.planes) {
      allocPlaneImage(&p, 2 * seq.width, 2 * seq.height);
      setPlaneImage(static_cast<T>(17), &p);
    }
  }
};

// Built on the first call and shared by the tests. It lives until the program ends, so the sources
// can hold plain pointers to it.
const ShiftedSequence& sequence() {
  static const ShiftedSequence s = makeShiftedSequence("astronaut.png", 96, 72, 7, 1.0, 120, 100);
  return s;
}

// RMS error over the doubled frame without a 16-pixel border. The parities of x and y choose the
// half-pixel phase: pixel (17, 20) is compared with phase 1 at (8, 10). With repeat set, p is
// ignored and centre frame 3 with each pixel doubled is scored instead, as the baseline to beat.
double lumaError(const PlaneImage<uint8_t>& p, const ShiftedSequence& s, bool repeat) {
  double sum = 0;
  long n = 0;
  for (int y = 16; y < 2 * s.height - 16; ++y)
    for (int x = 16; x < 2 * s.width - 16; ++x) {
      const double truth = s.truthAt((x & 1) + 2 * (y & 1), x / 2, y / 2);
      const double v = repeat ? s.at(3, x / 2, y / 2) : p.row(y)[x];
      sum += (v - truth) * (v - truth);
      ++n;
    }
  return std::sqrt(sum / n);
}

TEST(Frame2XNode, EnlargesLumaFromSevenFramesAndChromaByHalfPixelAverages) {
  const ShiftedSequence& s = sequence();
  ASSERT_FALSE(s.empty());
  Graph<uint8_t> g(s);
  // Horizontal neighbours 10 and 13 in the centre's Cb: the odd column takes 12 (11.5 to even).
  g.src[3].chroma[3] = 10;
  ASSERT_EQ(g.node.getFrame(3), 0);
  EXPECT_EQ(g.progressCalls, 16);  // 96 x 72: 4 x 4 blocks
  const double err = lumaError(g.node.planes[0], s, false), repeated = lumaError(g.node.planes[0], s, true);
  EXPECT_LT(err, 0.8 * repeated) << repeated << " -> " << err;

  // Chroma of a ramp: rebuild the centre's Cb as columns 10, 13, 16, ... and check the
  // phases against their definitions.
  struct RampSource : SourceNode<uint8_t> {
    int computeFrame() override {
      // The base class runs first, as it sizes and fills the planes; only then is Cb of frame 3
      // overwritten. The ramp peaks at 10 + 3 x 39 + 2 = 129, within 8 bits.
      const int r = SourceNode<uint8_t>::computeFrame();
      if (r == 0 && this->index == 3)
        for (int y = 0; y < seq->height; ++y)
          for (int x = 0; x < seq->width; ++x)
            this->planes[1].row(y)[x] = static_cast<uint8_t>(10 + 3 * (x % 40) + y % 3);
      return r;
    }
  } ramp;
  ramp.seq = &s;
  g.in.node[3] = &ramp;
  // The node already holds frame 3 from the old source, so it must be invalidated before the ramp
  // can show in its output.
  g.node.invalidate();
  ASSERT_EQ(g.node.getFrame(3), 0);
  const PlaneImage<uint8_t>& cb = g.node.planes[1];
  auto c0 = [&](int x, int y) { return static_cast<int>(ramp.planes[1].row(y)[x]); };
  // Mean of two with halves rounded to even: 10 and 13 sum to 23, 11 is odd, so 24 >> 1 = 12; 10
  // and 11 give 21 >> 1 = 10.
  auto half = [](int a, int b) { return (a + b + (((a + b) >> 1) & 1)) >> 1; };
  const int W = s.width, H = s.height;
  for (int y = 0; y < H - 1; ++y)
    for (int x = 0; x < W - 1; ++x) {
      // The diagonal phase averages the two rounded means, not the four pixels. At (0, 0) the
      // pixels 10, 13, 11, 14 give c2 = 12, c1 = 10 and a diagonal of 11, where a four-pixel mean
      // would be 12.
      const int c2 = half(c0(x, y), c0(x + 1, y)), c1 = half(c0(x, y), c0(x, y + 1));
      ASSERT_EQ(cb.row(2 * y)[2 * x], c0(x, y)) << x << "," << y;
      ASSERT_EQ(cb.row(2 * y)[2 * x + 1], c2) << x << "," << y;
      ASSERT_EQ(cb.row(2 * y + 1)[2 * x], c1) << x << "," << y;
      ASSERT_EQ(cb.row(2 * y + 1)[2 * x + 1], half(c1, c2)) << x << "," << y;
    }
  EXPECT_EQ(cb.row(0)[1], 12);  // 10 and 13
  // The last row and column repeat the ones before them.
  for (int x = 0; x < 2 * W; ++x) ASSERT_EQ(cb.row(2 * H - 1)[x], cb.row(2 * H - 2)[x]) << x;
  for (int y = 0; y < 2 * H; ++y) ASSERT_EQ(cb.row(y)[2 * W - 1], cb.row(y)[2 * W - 2]) << y;
}

template <class T>
void checkChromaModes() {
  const ShiftedSequence& s = sequence();
  ASSERT_FALSE(s.empty());
  const int scale = sizeof(T) == 1 ? 1 : 128;
  // Inputs' Cb: 50, 10, 200, 30, 90, 70, 5 (Cr one more).
  const struct {
    // Mode 0 gives the centre's 30, mode 1 the median of the middle three (200, 30, 90), mode 2
    // that of the middle five. A median of all seven would be 50, so each choice shows.
    int mode, cb;
  } cases[] = {{0, 30}, {1, 90}, {2, 70}};
  for (const auto& c : cases) {
    Graph<T> g(s);
    g.params.chromaMode = c.mode;
    ASSERT_EQ(g.node.getFrame(3), 0) << c.mode;
    // The planes are flat, so enlarging cannot change their values. The odd steps 7 and 5 visit
    // even and odd rows and columns, hence all four phases.
    for (int p = 1; p <= 2; ++p)
      for (int y = 0; y < 2 * s.height; y += 7)
        for (int x = 0; x < 2 * s.width; x += 5)
          ASSERT_EQ(g.node.planes[p].row(y)[x], scale * (c.cb + p - 1)) << "mode " << c.mode << " plane " << p;
  }
  Graph<T> bad(s);
  bad.params.chromaMode = 3;
  EXPECT_EQ(bad.node.getFrame(3), FRAME_ERR_CHROMA_MODE);
  EXPECT_EQ(bad.node.index, FRAME_NONE);
  // Chroma switched off, or a centre with one plane: planes 1 and 2 untouched.
  for (int variant = 0; variant < 2; ++variant) {
    Graph<T> g(s);
    if (variant == 0) g.node.chromaEnabled = 0;
    else g.src[3].planesWanted = 1;
    ASSERT_EQ(g.node.getFrame(3), 0);
    EXPECT_EQ(g.node.planes[1].row(5)[5], 17);
    EXPECT_EQ(g.node.planes[2].row(5)[5], 17);
  }
}

TEST(Frame2XNode, ChromaModes8u) { checkChromaModes<uint8_t>(); }
TEST(Frame2XNode, ChromaModes16s) { checkChromaModes<int16_t>(); }

TEST(Frame2XNode, WindowsMissingInputsAndProgressStops) {
  const ShiftedSequence& s = sequence();
  ASSERT_FALSE(s.empty());
  {
    Graph<uint8_t> g(s);
    CentredFrameWindow five(5);
    g.node.window = &five;
    EXPECT_EQ(g.node.getFrame(3), FRAME_ERR_2X_WINDOW);
    EXPECT_EQ(g.node.planes[0].row(40)[40], 17);
  }
  {
    Graph<uint8_t> g(s, 6);  // input 6 has no frame: enlarged all the same
    ASSERT_EQ(g.node.getFrame(3), 0);
    EXPECT_EQ(g.node.index, 3);
    EXPECT_LT(lumaError(g.node.planes[0], s, false), lumaError(g.node.planes[0], s, true));
  }
  {
    Graph<uint8_t> g(s, 3);  // the centre has no frame: the node stays empty
    EXPECT_EQ(g.node.getFrame(3), 0);
    // A missing centre is not reported as an error: getFrame returns 0, and only the index tells
    // that there is no frame.
    EXPECT_EQ(g.node.index, FRAME_NONE);
    EXPECT_EQ(g.progressCalls, 0);
  }
  {
    Graph<uint8_t> g(s);
    g.stopAt = 1;
    EXPECT_EQ(g.node.getFrame(3), 7);
    EXPECT_EQ(g.progressCalls, 1);
    // The stop comes at the first progress call, before any luma pixel is written.
    for (int y = 0; y < 2 * s.height; ++y)
      for (int x = 0; x < 2 * s.width; ++x) ASSERT_EQ(g.node.planes[0].row(y)[x], 17);
  }
}

TEST(Frame2XNode, SixteenBitPlanesEnlargeLikeEightBitOnes) {
  // 16-bit planes hold the 8-bit values x 128: the kernel strengths follow, so inside
  // the frame the enlargements agree up to rounding.
  const ShiftedSequence& s = sequence();
  ASSERT_FALSE(s.empty());
  Graph<uint8_t> g8(s);
  Graph<int16_t> g16(s);
  g8.params.edgeStrength = g16.params.edgeStrength = 1.0f;
  ASSERT_EQ(g8.node.getFrame(3), 0);
  ASSERT_EQ(g16.node.getFrame(3), 0);
  double sum = 0;
  long n = 0;
  for (int y = 16; y < 2 * s.height - 16; ++y)
    for (int x = 16; x < 2 * s.width - 16; ++x) {
      // Dividing by 128 brings the difference back to 8-bit grey levels, the unit of the 2.5 limit
      // below.
      const double d = g16.node.planes[0].row(y)[x] / 128.0 - g8.node.planes[0].row(y)[x];
      sum += d * d;
      ++n;
    }
  EXPECT_LT(std::sqrt(sum / n), 2.5);
}

TEST(Frame2XNode, EdgeStepRunsAboveThreshold) {
  const ShiftedSequence& s = sequence();
  ASSERT_FALSE(s.empty());
  auto run = [&](float edge) {
    Graph<uint8_t> g(s);
    g.params.edgeStrength = edge;
    g.node.chromaEnabled = 0;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
    // one.
    EXPECT_EQ(g.node.getFrame(3), 0);
    const PlaneImage<uint8_t>& p = g.node.planes[0];
    std::vector<uint8_t> v;
    for (int y = 0; y < p.size.height; ++y) v.insert(v.end(), p.row(y), p.row(y) + p.size.width);
    return v;
  };
  const std::vector<uint8_t> plain = run(1.0f);
  // The edge step starts to act somewhere between 1.05 and 1.06; up to 1.05 the output equals that
  // of 1.0 byte for byte.
  EXPECT_EQ(run(1.05f), plain);
  EXPECT_NE(run(1.06f), plain);
}

}  // namespace
