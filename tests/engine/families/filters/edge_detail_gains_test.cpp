#include "families/filters/edge_detail_gains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plane_records.h"

namespace {

float texture(int x, int y) {
  return 0.5f + 0.3f * std::sin(0.41f * x + 0.13f * y) * std::cos(0.27f * y) + ((x * 5 + y * 3) % 4) * 0.03f;
}

TEST(DetailGains, BaseGainScalesTheDetailAndTheLimitBoundsTheEdgeTerm) {
  // dst = blurred + (base + min(edge x edgeMap, limit)) x (input - blurred), read against
  // the filter's own planes; base 1 without edge gain is the input itself.
  struct Case {
    float base, edge, limit;
  } cases[] = {{1.0f, 0.0f, 1000.0f}, {2.0f, 3.0f, 1000.0f}, {0.0f, 0.0f, 1000.0f},
               {1.5f, 4.0f, 0.6f},    {-1.0f, 2.0f, 50.0f}};
  const int w = 27, h = 19;
  OwnedPlane<float> in(w, h, texture);
  for (const Case& c : cases) {
    EnhEdge f(1.3f, 0.9f, 0.02f, 1.0, 1.0);
    f.baseGain = 0.25f;
    f.edgeGain = 7.0f;
    f.edgeGainLimit = c.limit;
    OwnedPlane<float> out(w, h);
    EXPECT_EQ(applyDetailGains(f, in.rec, out.rec, c.base, c.edge), 1);
    EXPECT_EQ(f.baseGain, 0.25f);  // the filter's own settings are kept
    EXPECT_EQ(f.edgeGain, 7.0f);
    EXPECT_EQ(f.edgeGainLimit, c.limit);
    int boosted = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float b = f.blurred.row(y)[x], m = f.edgeMap.row(y)[x];
        const float want = b + (c.base + std::min(c.edge * m, c.limit)) * (in.at(x, y) - b);
        ASSERT_NEAR(out.at(x, y), want, 1e-6f) << c.base << " " << c.edge << " " << c.limit << " at " << x << "," << y;
        boosted += c.edge * m > c.limit;
      }
    if (c.limit < 1.0f) {
      EXPECT_GT(boosted, 20);  // the limit is reached
    }
    if (c.base == 1.0f && c.edge == 0.0f) {
      EXPECT_EQ(out.values(), in.values());
    }
  }
}

}  // namespace
