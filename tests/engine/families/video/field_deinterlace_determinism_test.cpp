// The field deinterlacers, whose candidate maps and bands of rows run side by side, give
// the same bytes (both outputs, confidence maps included) for every thread count and run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "interlaced_photo.h"
#include "thread_count_table.h"
#include "families/video/five_field_direct_deinterlace.h"
#include "families/video/five_field_ycbcr_deinterlace.h"
#include "families/video/nine_field_deinterlace.h"

namespace {

// Fields of 200 x 120 moving 3 columns and 2 frame lines a field time: the fused rows
// fall into many bands and the candidates into several groups at every team size.
const InterlacedPhoto& clip() {
  // Built on the first call and shared by all renders afterwards, so no two runs can differ
  // because of their input.
  static const InterlacedPhoto c("coffee.png", 200, 120, 3, 2, 40, 40, 1.5);
  return c;
}

// Goes plane by plane and row by row, taking width samples from each row: anything stored between
// rows stays out of the comparison. A 200-sample row adds 200 bytes for uint8_t and 400 for
// int16_t.
template <class T>
void append(std::vector<uint8_t>& bytes, const PlaneImage3<T>& p) {
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < p.size.height; ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(p.row(c, y));
      bytes.insert(bytes.end(), row, row + p.size.width * sizeof(T));
    }
}

// The order is fixed, own before missing, so a given byte position means the same sample in every
// run.
std::vector<uint8_t> bothOutputs(const DeinterlacedOutputs& out) {
  std::vector<uint8_t> bytes;
  append(bytes, out.own.rec);
  append(bytes, out.missing.rec);
  return bytes;
}

// The five-field YCbCr kernel at a balance of spatial and temporal candidates.
std::vector<uint8_t> fiveFieldYCbCr(float temporalBias, int count, int showConfidence) {
  const InterlacedPhoto& f = clip();
  DeinterlacedOutputs out(f.width(), f.height());
  const float sigmas[2] = {1.2f, 1.6f};
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function has to return the bytes.
  EXPECT_EQ(srDeinterlace5YCbCr(f.field(0), f.field(-1), f.field(-2), f.field(-3), f.field(-4), f.field(1),
                                f.field(2), f.field(3), f.field(4), &out.own.rec, &out.missing.rec, count, sigmas,
                                showConfidence, 6.0f, 0.05f, 1.0f, temporalBias),
            1);
  return bothOutputs(out);
}

std::vector<uint8_t> nineField(int count, int showConfidence) {
  const InterlacedPhoto& f = clip();
  DeinterlacedOutputs out(f.width(), f.height());
  // The field at t = 1 comes before the four float settings and those at t = 2..4 after them. The
  // fields are passed alike, so a swapped pair would still compile.
  EXPECT_EQ(sr_DI9YFieldYCbCr(f.field(0), f.field(-1), f.field(-2), f.field(-3), f.field(-4), f.field(1), 2.0f, 6.0f,
                              1.0f, 0.05f, f.field(2), f.field(3), f.field(4), &out.own.rec, &out.missing.rec,
                              showConfidence, count),
            1);
  return bothOutputs(out);
}

std::vector<uint8_t> directFiveField(int showConfidence) {
  const InterlacedPhoto& f = clip();
  DeinterlacedOutputs out(f.width(), f.height());
  // The result must be 1: this kernel returns 0 when it merely copies the current field, and such
  // a copy would be the same for every thread count and prove nothing.
  EXPECT_EQ(sr_DI5YFieldYCbCr(f.field(0), f.field(-1), f.field(-2), f.field(1), f.field(2), &out.own.rec, 2.0f, 6.0f,
                              1.0f, 0.05f, &out.missing.rec, showConfidence, 0),
            1);
  return bothOutputs(out);
}

std::vector<uint8_t> directFiveField16(int showConfidence) {
  const InterlacedPhoto& f = clip();
  OwnedPlanes3<int16_t> own(f.width(), f.height()), missing(f.width(), f.height());
  // Gives any sample the kernel leaves unwritten the same value in every run.
  for (auto* p : {&own, &missing}) p->fill([](int, int, int) { return 7; });
  // Noise settings are on the 16-bit scale, 128 times the 8-bit one: 300 / 128 = 2.3 and 900 / 128
  // = 7.0, near the 2 and 6 of the 8-bit case.
  EXPECT_EQ(sr_DI5YFieldYCbCr_16s(f.field16(0), f.field16(-1), f.field16(-2), f.field16(1), f.field16(2), &own.rec,
                                  300.0f, 900.0f, 1.0f, 0.05f, &missing.rec, showConfidence, 0),
            1);
  std::vector<uint8_t> bytes;
  append(bytes, own.rec);
  append(bytes, missing.rec);
  return bytes;
}

TEST(FieldDeinterlaceDeterminism, SameBytesForEveryThreadCountAndRun) {
  if (clip().empty()) GTEST_SKIP() << "coffee.png not available";
  struct Case {
    const char* what;
    // Held as a callable, not as bytes, so that the kernel can be run afresh for each comparison.
    std::function<std::vector<uint8_t>()> render;
  };
  const Case cases[] = {
      {"five-field YCbCr, spatial and temporal candidates, confidence", [] { return fiveFieldYCbCr(0.62f, 3, 1); }},
      {"five-field YCbCr, spatial candidates only", [] { return fiveFieldYCbCr(0.02f, 2, 0); }},
      {"five-field YCbCr, temporal candidates only", [] { return fiveFieldYCbCr(0.97f, 6, 0); }},
      {"nine-field, confidence", [] { return nineField(3, 1); }},
      {"nine-field, one slot", [] { return nineField(1, 0); }},
      {"direct five-field, confidence", [] { return directFiveField(1); }},
      {"direct five-field, 16-bit", [] { return directFiveField16(0); }},
  };
  // An empty string means that no run differed. A failing case doesn't stop the ones after it.
  for (const Case& c : cases) EXPECT_EQ(firstRunThatDiffers(c.render), "") << c.what;
}

}  // namespace
