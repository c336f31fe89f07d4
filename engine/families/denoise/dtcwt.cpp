/*
 * Splits a padded plane into oriented complex subbands with four filter trees and rebuilds it. The
 * forward pass feeds each tree's lowpass band to its next level, then mixes the detail bands of
 * paired trees; callers edit those through getBand. The inverse undoes the mixing first and
 * synthesises from the coarsest level back into the input band. All steps work on the same bands
 * and one work buffer, so an object handles one transform at a time, and borders have to be
 * wrapped again whenever band content has changed before a filter reads it.
 */
#include "families/denoise/dtcwt.h"

#include <cmath>
#include <cstring>

#include "foundation/parallel.h"

namespace vl {
namespace {

// Row r belongs to shape (r + 1) / 10 and column k to level k. The first two rows are equal, so
// the factors stay constant up to shape 0.2.
const float kNoiseProfile[20][6] = {
    {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f}, {1.0004f, 1.0017f, 1.0003f, 1.0021f, 1.0069f, 1.0211f},
    {0.9821f, 0.9939f, 0.9980f, 1.0015f, 1.0067f, 1.0210f}, {0.8167f, 0.9216f, 0.9763f, 0.9957f, 1.0049f, 1.0203f},
    {0.5558f, 0.7981f, 0.9377f, 0.9852f, 1.0017f, 1.0192f}, {0.3610f, 0.6889f, 0.9007f, 0.9747f, 0.9985f, 1.0181f},
    {0.2434f, 0.6007f, 0.8665f, 0.9645f, 0.9954f, 1.0170f}, {0.1719f, 0.5240f, 0.8316f, 0.9537f, 0.9922f, 1.0160f},
    {0.1254f, 0.4549f, 0.7952f, 0.9419f, 0.9887f, 1.0148f}, {0.0933f, 0.3929f, 0.7573f, 0.9290f, 0.9849f, 1.0136f},
    {0.0704f, 0.3380f, 0.7186f, 0.9151f, 0.9808f, 1.0123f}, {0.0538f, 0.2899f, 0.6794f, 0.9004f, 0.9764f, 1.0109f},
    {0.0415f, 0.2482f, 0.6404f, 0.8848f, 0.9716f, 1.0093f}, {0.0324f, 0.2123f, 0.6020f, 0.8684f, 0.9666f, 1.0077f},
    {0.0256f, 0.1815f, 0.5643f, 0.8514f, 0.9613f, 1.0060f}, {0.0204f, 0.1552f, 0.5279f, 0.8339f, 0.9557f, 1.0043f},
    {0.0164f, 0.1327f, 0.4929f, 0.8158f, 0.9498f, 1.0024f}, {0.0133f, 0.1136f, 0.4595f, 0.7975f, 0.9438f, 1.0005f},
    {0.0109f, 0.0973f, 0.4278f, 0.7790f, 0.9376f, 0.9985f}, {0.0090f, 0.0835f, 0.3981f, 0.7606f, 0.9312f, 0.9965f},
};

// Orientation d -> (tree column j, band b).
constexpr int kOrientJ[6] = {0, 1, 0, 1, 0, 1};
// Read together with kOrientJ: the six pairs cover each detail band 1 to 3 of both columns exactly
// once, so changing one array alone would return some band twice.
constexpr int kOrientB[6] = {2, 3, 1, 1, 3, 2};

// The multiple lets the constructor halve the sides exactly at each level. With 4 levels p is 32,
// so 100 becomes 128 and 64 stays.
int paddedSide(int n, int levels) {
  const int p = 1 << (levels + 1);
  return n % p == 0 ? n : p * (n / p + 1);
}

// (a, b) := ((a + b) / sqrt 2, (a - b) / sqrt 2) over the content.
void butterfly(CDTDWT2dBand& a, CDTDWT2dBand& b) {
  // The step is its own inverse up to rounding, so both directions share it: 3 and 1 become 2.828
  // and 1.414, and a second run gives 3 and 1 again.
  const int w = a.contentWidth();
  parallelRows(a.contentHeight(), w, 3.0, [&](long r0, long r1) {
    for (int r = static_cast<int>(r0); r < r1; ++r) {
      float* __restrict p = a.row(r);
      float* __restrict q = b.row(r);
      for (int c = 0; c < w; ++c) {
        // The difference is taken before p[c] is overwritten with the sum.
        const float s = p[c] - q[c];
        p[c] = (p[c] + q[c]) * 0.70710677f;
        q[c] = s * 0.70710677f;
      }
    }
  });
}

}  // namespace

const float CDTDWT2d::levelMagnitudeGain[8] = {1.6085f, 1.5959f, 1.5962f, 1.5959f,
                                               1.5944f, 1.5964f, 1.5957f, 1.5765f};

CDTDWT2d::CDTDWT2d(prim::Size size, int lv) : levels(lv) {
  // The bound also keeps the level index inside the eight slots of subbands.
  if (lv < 1 || lv > 7) throw 5;
  paddedSize = {paddedSide(size.width, lv), paddedSide(size.height, lv)};
  input = std::make_unique<CDTDWT2dBand>(paddedSize.width, paddedSize.height, 0);
  int w = paddedSize.width, h = paddedSize.height;
  for (int l = 0; l < lv; ++l, w /= 2, h /= 2)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int b = 0; b < 4; ++b) subbands[l][i][j][b] = std::make_unique<CDTDWT2dBand>(w, h, b + 1);
}

int CDTDWT2d::loadImage(CDTDWT2dBand& band, const float* data, int step, prim::Size size) {
  const int pw = band.contentWidth(), ph = band.contentHeight();
  if (size.width < pw / 2 || size.height < ph / 2) return 2;
  // The content is the image repeated (period cw x ch); the border then continues the
  // content circularly, as every filter pass reads it, so that the round trip is exact.
  const int cw = std::min(size.width, pw), ch = std::min(size.height, ph);
  for (int y = 0; y < ch; ++y) {
    float* row = band.row(y);
    std::memcpy(row, prim::rowPtr(data, step, y), sizeof(float) * cw);
    for (int x = cw; x < pw; ++x) row[x] = row[x - cw];
  }
  // Copies whole rows after their right part is filled, so the corner repeats in both directions.
  for (int y = ch; y < ph; ++y) std::memcpy(band.row(y), band.row(y - ch), sizeof(float) * pw);
  wrapBorders(band);
  return 0;
}

int CDTDWT2d::storeImage(const CDTDWT2dBand& band, float* data, int step, prim::Size size) {
  const int cw = std::min(size.width, band.contentWidth()), ch = std::min(size.height, band.contentHeight());
  for (int y = 0; y < ch; ++y) std::memcpy(prim::rowPtr(data, step, y), band.row(y), sizeof(float) * cw);
  return 0;
}

void CDTDWT2d::butterflies() {
  // Band 0 is left out: it stays the plain lowpass of its tree, which the next level and the
  // synthesis read.
  for (int l = 0; l < levels; ++l)
    for (int b = 1; b < 4; ++b) {
      butterfly(*subbands[l][0][0][b], *subbands[l][1][1][b]);
      butterfly(*subbands[l][0][1][b], *subbands[l][1][0][b]);
    }
}

int CDTDWT2d::forward() {
  for (int l = 0; l < levels; ++l)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        auto& s = subbands[l][i][j];
        CDTDWT2dBand* in = input.get();
        // The previous level wrote this band, so its border must be wrapped before filtering; at
        // level 0 loadImage has already done it.
        if (l > 0) {
          in = subbands[l - 1][i][j][0].get();
          wrapBorders(*in);
        }
        if (const int code = analyzeLevel(work, l == 0, i, j, *in, *s[0], *s[1], *s[2], *s[3])) return code;
      }
  // Mixing waits for all levels; after an early return the detail bands are still plain tree
  // outputs, not complex parts.
  butterflies();
  return 0;
}

int CDTDWT2d::inverse(bool keepCoefficients) {
  // Synthesis needs the plain tree bands, so the mixing is undone before any level runs.
  butterflies();
  for (int l = levels - 1; l >= 0; --l) {
    if (l == 0) {  // the plane is the mean of the four trees' results
      for (int y = 0; y < input->contentHeight(); ++y) std::memset(input->row(y), 0, sizeof(float) * input->contentWidth());
    }
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        auto& s = subbands[l][i][j];
        // Covers edits made through getBand as well as the lowpass just rebuilt from the coarser
        // level.
        for (auto& b : s) wrapBorders(*b);
        CDTDWT2dBand& out = l == 0 ? *input : *subbands[l - 1][i][j][0];
        if (const int code = synthesizeLevel(work, l == 0, i, j, *s[0], *s[1], *s[2], *s[3], out, l == 0, 0.25f))
          return code;
      }
  }
  wrapBorders(*input);
  // The coarsest lowpass is never overwritten, so once the mixing is restored another inverse can
  // follow further edits; without it, forward has to run first.
  if (keepCoefficients) butterflies();
  return 0;
}

GIMG<float>* CDTDWT2d::getBand(int level, int d, bool realPart) {
  // The two parts come from different butterflies: for column 0 the real part is the sum of trees
  // (0,0) and (1,1), the imaginary part the difference of (0,1) and (1,0).
  if (level >= 0 && level < levels && d >= 0 && d < 6)
    return subbands[level][realPart ? 0 : 1][kOrientJ[d]][kOrientB[d]]->image.get();
  if (level == levels && d >= 0 && d < 4) return subbands[levels - 1][d / 2][d % 2][0]->image.get();
  return nullptr;
}

int CDTDWT2d::magnitude(int level, int d, bool normalise, GIMG<float>* out) {
  const GIMG<float>* re = getBand(level, d, true);
  const GIMG<float>* im = getBand(level, d, false);
  // An invalid level or orientation returns 0 and leaves out untouched.
  if (!re || !im) return 0;
  const float gain = normalise ? levelMagnitudeGain[level] : 1.0f;
  // The size comes from out alone, so it must not exceed the content of the band.
  const int w = out->width;
  parallelRows(out->height, w, 4.0, [&](long r0, long r1) {
    for (int y = static_cast<int>(r0); y < r1; ++y) {
      const float* a = re->roiRow(y);
      const float* b = im->roiRow(y);
      float* __restrict o = out->row(y);
      for (int x = 0; x < w; ++x) o[x] = std::sqrt(a[x] * a[x] + b[x] * b[x]) * gain;
    }
  });
  return 1;
}

int CDTDWT2d::levelNoiseProfile(float shape, float profile[6]) {
  const float t = shape * 10.0f - 1.0f;
  // Shapes up to 0.1 take the first row and those from about 1.99 the last, which keeps r + 1
  // below within the 20 rows.
  if (t <= 0.0f || t >= 18.9f) {
    const float* row = kNoiseProfile[t <= 0.0f ? 0 : 19];
    std::copy(row, row + 6, profile);
    return 1;
  }
  // Shape 0.25 gives t = 1.5, hence row 1 and f = 0.5; the level 0 factor is halfway between
  // 1.0004 and 0.9821, about 0.9913.
  const int r = static_cast<int>(t);
  const float f = t - static_cast<float>(r);
  for (int k = 0; k < 6; ++k) profile[k] = (1.0f - f) * kNoiseProfile[r][k] + f * kNoiseProfile[r + 1][k];
  return 1;
}

}  // namespace vl
