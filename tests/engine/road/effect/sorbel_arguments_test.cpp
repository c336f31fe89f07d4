// The effect export refuses arguments it cannot honour with -3 before it touches the
// destination: numbers that are not finite, radii and texture sizes beyond 1000 pixels,
// amounts whose products or casts would overflow. Values at the limits still render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine_lib.h"
#include "vlisorbel30.h"

namespace {

// Calls vlSorbelRGB2 through the shared library with one argument at a time moved away from a set
// of accepted defaults, and checks the return code: -3 for a refusal, 1 for a render. The fixture
// opens the library and looks up the export before each test; run() then builds a small image and
// its descriptor from an Args and makes the call. The table test also checks that a refusal leaves
// the destination's fill in place.
struct Args {
  int strength = 2;
  float threshold = 0.05f;
  float weight = 1.0f;
  int accent = 1;
  float radius = 8.0f, edgeRadius = 1.5f, sharpness = 1.2f, texture = 0.3f, invBoost = 0.8f, textureSize = 2.0f;
};

class SorbelArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = openEngineLibrary();
    ASSERT_NE(lib_, nullptr) << dlerror();
    render_ = reinterpret_cast<VlSorbelRGB2Fn>(dlsym(lib_, "vlSorbelRGB2"));
    ASSERT_NE(render_, nullptr);
  }
  // Runs even when an assertion in SetUp stopped the test, so the handle may still be null here.
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }

  // Renders a 12 x 9 8-bit image; dstUntouched says whether the destination kept its fill.
  int run(const Args& a, bool* dstUntouched = nullptr) {
    // 12 pixels of 3 bytes fill 36 of the 48 bytes, so each row ends in a 12-byte gap; the check
    // of the fill covers the gaps too.
    const int w = 12, h = 9, rowBytes = 48;
    std::vector<uint8_t> src(size_t(rowBytes) * h), dst(src.size(), 0x5A);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 37) % 251);
    // The braces zero the members not set below, so the call gets no allocation, free or progress
    // callbacks.
    EngineImageDesc d{};
    d.pixelType = 1;
    d.src = src.data();
    d.srcRowBytes = rowBytes;
    d.dst = dst.data();
    d.dstRowBytes = rowBytes;
    d.width = w;
    d.height = h;
    d.scale = 1;
    const float t[3] = {a.threshold, a.threshold, a.threshold}, wt[3] = {a.weight, a.weight, a.weight};
    const int rc = render_(&d, 1, a.strength, t, wt, a.accent, a.radius, a.edgeRadius, a.sharpness, 0.025f, a.texture,
                           a.invBoost, a.textureSize);
    if (dstUntouched) {
      *dstUntouched = true;
      for (uint8_t v : dst) *dstUntouched &= v == 0x5A;
    }
    return rc;
  }

  void* lib_ = nullptr;
  VlSorbelRGB2Fn render_ = nullptr;
};

TEST_F(SorbelArguments, RefusesWhatItCannotHonourAndRendersAtTheLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    void (*set)(Args&, float);
    float bad, limit;
  } cases[] = {
      {"radius", [](Args& a, float v) { a.radius = v; }, 1.1e9f, 1000.0f},
      {"edge radius", [](Args& a, float v) { a.edgeRadius = v; }, 2147483648.0f, 1000.0f},
      {"texture size", [](Args& a, float v) { a.textureSize = v; }, 1e7f, 1000.0f},
      {"sharpness", [](Args& a, float v) { a.sharpness = v; }, 1e30f, 1000.0f},
      {"weights", [](Args& a, float v) { a.weight = v; }, 1e30f, 1000.0f},
      {"texture", [](Args& a, float v) { a.texture = v; }, 1e10f, 16.0f},
      {"threshold", [](Args& a, float v) { a.threshold = v; }, inf, 1e30f},
      {"boost exponent", [](Args& a, float v) { a.invBoost = v; }, -inf, 1e30f},
  };
  for (const Case& c : cases) {
    // The negated value tries the other sign, which for the two rows with an infinite bad value
    // tests both infinities.
    for (float bad : {c.bad, -c.bad, nan}) {
      Args a;
      c.set(a, bad);
      bool untouched = false;
      EXPECT_EQ(run(a, &untouched), -3) << c.what << " " << bad;
      EXPECT_TRUE(untouched) << c.what;
    }
    Args a;
    c.set(a, c.limit);
    EXPECT_EQ(run(a), 1) << c.what << " " << c.limit;
  }
}

TEST_F(SorbelArguments, AboveTheLimitsIsRefusedJustPastThem) {
  Args a;
  // The next float above 1000 is about 1000.00006; with the limit itself accepted above, this pins
  // the bound as inclusive.
  a.textureSize = std::nextafter(1000.0f, 2000.0f);
  EXPECT_EQ(run(a), -3);
  a = Args();
  a.texture = std::nextafter(16.0f, 32.0f);
  EXPECT_EQ(run(a), -3);
  for (float exponent : {0.0f, -0.0f, -1.0f, -1e30f}) {  // the boost curve's exponent must be positive
    a = Args();
    a.invBoost = exponent;
    EXPECT_EQ(run(a), -3) << exponent;
  }
  a = Args();
  // Tiny but still positive, so the exponent has no lower limit near zero.
  a.invBoost = 1e-30f;
  EXPECT_EQ(run(a), 1);
}

}  // namespace
