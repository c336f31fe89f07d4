// The front ends that sharpen with the edge filter, side by side: each is handed a grey
// picture (luma only, neutral chroma) and gives back its luma, so that one table of
// pictures holds them all to the same three promises: a step edge comes out steeper
// without turning back on itself, the settings that leave the detail alone give the
// input back, and a flat picture stays flat up to its borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/plane_fill.h"
#include "families/video/edge_enhance_front_ends.h"
#include "families/video/frame_2x_node.h"
#include "families/video/video_finish.h"
#include "families/video/wavelet_front_ends.h"

namespace {

constexpr int kW = 40, kH = 32;

// A grey picture of kW x kH samples, row after row.
using Grey = std::vector<uint8_t>;

// Runs a front end on a grey picture; sharpen false asks for the settings that leave the
// detail alone. The result has the input's size (the 2x node gives every other sample
// of every other row of its enlargement).
using FrontEnd = std::function<Grey(const Grey&, bool sharpen)>;

// Four-sample pixels: luma (or the grey R = G = B) at the given byte offsets, the rest neutral.
std::vector<uint8_t> packed(const Grey& g, int bpp, std::initializer_list<int> lumaBytes, uint8_t other) {
  std::vector<uint8_t> f(static_cast<std::size_t>(bpp) * g.size(), other);
  for (std::size_t i = 0; i < g.size(); ++i)
    for (int b : lumaBytes) f[static_cast<std::size_t>(bpp) * i + static_cast<std::size_t>(b)] = g[i];
  return f;
}
Grey unpacked(const std::vector<uint8_t>& f, int bpp, int byte) {
  Grey g(f.size() / static_cast<std::size_t>(bpp));
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = f[static_cast<std::size_t>(bpp) * i + static_cast<std::size_t>(byte)];
  return g;
}

Grey zoomSharpen(const Grey& g, bool) {
  // Grey R, G, B; levels off. Its sharpening always runs (edge gain 1 + 2 sharpen).
  std::vector<uint8_t> f = packed(g, 4, {0, 1, 2}, 0);
  videoZoomSharpen(f.data(), 4 * kW, kW, kH, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  return unpacked(f, 4, 1);
}

Grey frame8u(const Grey& g, bool sharpen) {
  std::vector<uint8_t> f = packed(g, 3, {0}, 128);
  enhEdgeFrame8u(f.data(), 3, 3 * kW, kW, kH, 0, 0, sharpen ? 2.0 : 1.0, 0.01, 1.2, 1.2, sharpen ? 3.0 : 0.0, 0.0,
                 0.0, 0.0, 0.0, 0.0);
  return unpacked(f, 3, 0);
}

Grey frameRGB(const Grey& g, bool sharpen) {
  std::vector<uint8_t> f = packed(g, 3, {0, 1, 2}, 0);
  enhEdgeFrameRGB(0, f.data(), 3 * kW, kW, kH, 0, 0, sharpen ? 2.0 : 1.0, 0.01, 1.2, 1.2, sharpen ? 3.0 : 0.0, 0.0,
                  0.0, 0.0, 0.0, 0.0);
  return unpacked(f, 3, 1);
}

Grey frameAYUV(const Grey& g, bool sharpen) {
  std::vector<uint8_t> f = packed(g, 4, {1}, 128);
  enhEdgeFrameAYUV(0, f.data(), 4 * kW, kW, kH, 0, 0, sharpen ? 2.0 : 1.0, 0.01, 1.2, 1.2, sharpen ? 3.0 : 0.0, 0.0,
                   0.0, 0.0, 0.0, 0.0);
  return unpacked(f, 4, 1);
}

Grey plane(const Grey& g, bool sharpen) {
  Grey f = g;  // the filter always runs here, whatever the gains
  enhEdgePlane(0, f.data(), 1, kW, kW, kH, sharpen ? 2.0 : 1.0, 0.01, 1.2, 1.2, sharpen ? 3.0 : 0.0);
  return f;
}

Grey waveletEdge(const Grey& g, bool sharpen) {
  // Directions 5: the wavelet variant refuses, so only the edge stage acts (amount above
  // 1.1; 1.0 leaves it out). The work area is the picture itself.
  Grey f = g;
  const float sigma[2] = {1.6f, 1.6f};
  waveletEdgePlane(0, f.data(), kW, kH, 8, 8, kW - 16, kH - 16, 0, sigma, 5, 0, nullptr, 4.0f, 1.0f, 1.0f, 0.0f,
                   sharpen ? 3.0f : 1.0f);
  return f;
}

// Seven identical input frames for the 2x node.
class StillNode : public CFrameP<uint8_t> {
 public:
  const Grey* picture = nullptr;

 protected:
  int computeFrame() override {
    if (index < 0 || index >= 7) return FRAME_NO_FRAME;
    planeCount = 1;
    ensurePlaneImageSize(&planes[0], kW, kH);
    for (int y = 0; y < kH; ++y)
      std::copy_n(picture->data() + static_cast<std::ptrdiff_t>(y) * kW, kW, planes[0].row(y));
    return 0;
  }
};

Grey node2x(const Grey& g, bool sharpen) {
  StillNode src[7];
  FrameInputs in;
  in.count = 7;
  for (int k = 0; k < 7; ++k) {
    src[k].picture = &g;
    in.node[k] = &src[k];
  }
  CentredFrameWindow window{7};
  SR2XParams params;
  params.strength = params.leadStrength = 6.0f;
  params.temporalWeight = 0.62f;
  params.searchRange = 3;
  params.edgeStrength = sharpen ? 1.5f : 1.0f;
  CFrame2XP<uint8_t> node;
  node.inputs = &in;
  node.window = &window;
  node.params = &params;
  node.planeCount = 1;
  node.chromaEnabled = 0;
  allocPlaneImage(&node.planes[0], 2 * kW, 2 * kH);
  EXPECT_EQ(node.getFrame(3), 0);
  Grey out(g.size());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) out[static_cast<std::size_t>(y * kW + x)] = node.planes[0].row(2 * y)[2 * x];
  return out;
}

struct Entry {
  const char* name;
  FrontEnd run;
  bool hasIdentity;  // whether some settings run the filter and leave the detail alone
};

const Entry kFrontEnds[] = {
    {"videoZoomSharpen", zoomSharpen, false}, {"2x node", node2x, false},         {"enhEdgeFrame8u", frame8u, true},
    {"enhEdgeFrameRGB", frameRGB, true},      {"enhEdgeFrameAYUV", frameAYUV, true}, {"enhEdgePlane", plane, true},
    {"waveletEdgePlane", waveletEdge, false},
};

Grey picture(int (*f)(int x, int y)) {
  Grey g(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) g[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(f(x, y));
  return g;
}

int at(const Grey& g, int x, int y) { return g[static_cast<std::size_t>(y * kW + x)]; }

TEST(SharpeningFrontEnds, StepEdgeComesOutSteeperAndInOrder) {
  // A vertical 60 | 180 step between columns 19 and 20, sharp and spread over four
  // columns. Along a middle row the sharpened step may overshoot outwards (dip below 60
  // before it, rise above 180 after it), but it never turns back inside: from the
  // darkest sample before the edge to the brightest after it the row only climbs, and
  // the spread step's steepest rise grows.
  const Grey step = picture([](int x, int) { return x < 20 ? 60 : 180; });
  const Grey soft = picture([](int x, int) { return x < 18 ? 60 : x > 21 ? 180 : 60 + 30 * (x - 17); });
  for (const Entry& e : kFrontEnds)
    for (const Grey* in : {&step, &soft}) {
      const Grey out = e.run(*in, true);
      const int y = kH / 2;
      int lo = 12, hi = 27;
      for (int x = 12; x < 20; ++x)
        if (at(out, x, y) < at(out, lo, y)) lo = x;
      for (int x = 20; x < 28; ++x)
        if (at(out, x, y) > at(out, hi, y)) hi = x;
      std::string row;
      for (int x = 14; x < 26; ++x) row += std::to_string(at(out, x, y)) + " ";
      for (int x = lo; x < hi; ++x) ASSERT_LE(at(out, x, y), at(out, x + 1, y)) << e.name << ": " << row;
      int steepIn = 0, steepOut = 0;
      for (int x = 12; x < 28; ++x) {
        steepIn = std::max(steepIn, at(*in, x + 1, y) - at(*in, x, y));
        steepOut = std::max(steepOut, at(out, x + 1, y) - at(out, x, y));
      }
      if (in == &soft)
        EXPECT_GT(steepOut, steepIn) << e.name << ": " << row;
      else  // a step of one sample can only keep its height or overshoot
        EXPECT_GE(steepOut, steepIn) << e.name << ": " << row;
      EXPECT_LE(at(out, 12, y), 61) << e.name;  // far from the edge the levels stay
      EXPECT_GE(at(out, 27, y), 179) << e.name;
    }
}

TEST(SharpeningFrontEnds, SettingsThatKeepTheDetailGiveTheInputBack) {
  // Base gain 1 and no edge gain, with the blur running: the base plus all of the detail.
  const Grey textured = picture([](int x, int y) { return (x * 37 + y * 101 + (x * y) % 13 * 9) % 256; });
  for (const Entry& e : kFrontEnds) {
    if (!e.hasIdentity) continue;
    const Grey out = e.run(textured, false);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_NEAR(at(out, x, y), at(textured, x, y), 1) << e.name << " at " << x << "," << y;
  }
}

TEST(SharpeningFrontEnds, FlatPictureStaysFlatUpToItsBorders) {
  // The blur of a flat area is a hair darker than the area (its taps sum to just under
  // 1) except on the 3-pixel border, where the filter keeps the input: sharpening must
  // not turn that hair into a visible frame.
  for (int level : {16, 90, 122, 129, 200, 235}) {
    const Grey flat(static_cast<std::size_t>(kW) * kH, static_cast<uint8_t>(level));
    for (const Entry& e : kFrontEnds) {
      const Grey out = e.run(flat, true);
      const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
      EXPECT_LE(*hi - *lo, 0) << e.name << " at " << level;
      EXPECT_NEAR(*lo, level, 1) << e.name << " at " << level;
    }
  }
}

}  // namespace
