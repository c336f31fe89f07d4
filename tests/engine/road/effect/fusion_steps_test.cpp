// The fusion's three steps on small tiles against the formula written plainly: a guide's
// weights G7(((G_s(S) - S) k)^2) with mirrored borders, read only from the rows their
// rowsRead names; the blend sum_g S_g[c] W_g / sum_g W_g, the same bits with the guides
// side by side and in turns; a strip filtered in a block of the work's, given back.
#include "road/effect/fusion_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "float_planes.h"

namespace {

// Mirrored with the edge repeated: -1 -> 0, n -> n - 1.
int mirror(int i, int n) {
  while (i < 0 || i >= n) i = i < 0 ? -1 - i : 2 * n - 1 - i;
  // For n = 5, -2 becomes 1 and 6 becomes 3. One reflection may land outside the other edge when
  // the kernel is longer than the side, hence the loop: for n = 2, -4 goes to 3 and then to 0.
  return i;
}

// A plane in doubles, row after row without gaps, so that the reference's own rounding stays far
// below the tolerances of the float results compared with it.
struct Grid {
  int w, h;
  std::vector<double> v;
  double& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
  double at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
};

Grid gridOf(const GIMG<float>& p) {
  Grid g{p.width, p.height, std::vector<double>(static_cast<std::size_t>(p.width) * p.height)};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) g.at(x, y) = p.row(y)[x];
  return g;
}

// in blurred by the kernel along rows (alongRows) or columns.
Grid blur(const Grid& in, const CGaussFilter& f, bool alongRows) {
  Grid out{in.w, in.h, std::vector<double>(in.v.size())};
  // The kernel is centred on the pixel: for 7 taps top is 3, and j = 0..6 reads x - 3 to x + 3,
  // mirrored where that leaves the grid.
  const int top = (f.length - 1) / 2;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double sum = 0;
      for (int j = 0; j < f.length; ++j)
        sum += f.kernel[j] * (alongRows ? in.at(mirror(x + j - top, in.w), y) : in.at(x, mirror(y + j - top, in.h)));
      out.at(x, y) = sum;
    }
  return out;
}

// Computes the weights over the whole guide at once, with no bands, so the result cannot depend on
// where a band is cut. Each two-dimensional blur is a pass along rows and then one along columns.
Grid referenceWeights(const GIMG<float>& guide, const CGaussFilter& detail, const CGaussFilter& spread, float gain) {
  const Grid s = gridOf(guide);
  Grid t = blur(blur(s, detail, true), detail, false);
  // The gain is applied before squaring, so it counts squared: a blurred value of 0.6 over a pixel
  // of 0.5 gives 0.01 at gain 1 and 0.04 at gain 2. The sign is lost, so bright and dark detail
  // weigh the same.
  for (std::size_t i = 0; i < t.v.size(); ++i) t.v[i] = std::pow((t.v[i] - s.v[i]) * gain, 2);
  return blur(blur(t, spread, true), spread, false);
}

// Copies only the width of each row, so the two planes may differ in row stride; `to` must be at
// least as large as `from`.
void copyPlane(const GIMG<float>& from, GIMG<float>& to) {
  for (int y = 0; y < from.height; ++y) std::copy(from.row(y), from.row(y) + from.width, to.row(y));
}

// A wave whose swing is scaled by noise, with values from 0.2 to 0.8. The generator is seeded
// here, so a seed gives the same plane on each run.
Plane noisePlane(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  return makePlane(w, h, [&](int x, int y) { return 0.5f + 0.3f * std::sin(0.4f * x + 0.3f * y) * u(rng); });
}

// Band ends cutting [0, h): single rows, bands inside a chunk, across chunks, the edges.
const std::vector<std::vector<int>> kCuts = {{37}, {1, 2, 9, 16, 30, 36, 37}, {5, 21, 37}};

TEST(FusionSteps, GuideWeightsFollowTheFormulaFromTheRowsTheyName) {
  const int w = 19, h = 37;
  struct Case {
    float sigma;
    float gain;
  } cases[] = {{1.0f, 1.0f}, {2.2f, 0.5f}, {3.0f, 3.0f}};
  CGaussFilter spread;
  ASSERT_EQ(spread.setup(7, 4.0f), 0);
  const Plane guide = noisePlane(w, h, 7);
  for (const Case& c : cases) {
    CGaussFilter detail;
    // The length is odd, so the kernel has a centre tap: sigma 1 gives 5 taps, 2.2 gives 7 and 3
    // gives 9.
    ASSERT_EQ(detail.setup(2 * static_cast<int>(1.0f + c.sigma) + 1, c.sigma), 0);
    const Grid want = referenceWeights(*guide, detail, spread, c.gain);
    // The weights' size changes with the gain and the sigma, so the tolerance is taken relative to
    // the largest reference weight of the case.
    const double scale = *std::max_element(want.v.begin(), want.v.end());
    for (const std::vector<int>& cuts : kCuts) {
      int from = 0;
      for (int to : cuts) {
        const BlockSpan rows{from, to};
        // Rows of the guide outside those the step names are NaN: none may reach a weight.
        fusion::GuideDetail g{nullptr, {detail.kernel, detail.length, w, h}, {spread.kernel, spread.length, w, h},
                              c.gain};
        // Asked while g.guide is still null, so the span has to follow from the kernel lengths and
        // the plane size alone. By the formula a weight reaches 3 rows for the spread plus the
        // detail radius: at sigma 1 that is 5, so rows 9..16 depend on guide rows 4..21, end
        // excluded.
        const BlockSpan read = g.rowsRead(rows);
        const Plane fenced = makePlane(w, h, [&](int x, int y) {
          return y >= read.begin && y < read.end ? guide->row(y)[x] : std::numeric_limits<float>::quiet_NaN();
        });
        g.guide = fenced.get();
        // Holds the band's rows only: row y of the plane lies at (y - from) * w.
        std::vector<float> got(static_cast<std::size_t>(to - from) * w, -1.0f);
        fusion::weighRows(g, rows, got.data());
        double worst = 0;
        for (int y = from; y < to; ++y)
          for (int x = 0; x < w; ++x)
            worst = std::max(worst, std::fabs(got[static_cast<std::size_t>(y - from) * w + x] - want.at(x, y)));
        EXPECT_LE(worst, 1e-5 * scale) << "sigma " << c.sigma << " rows " << from << ".." << to;
        from = to;
      }
    }
  }
}

// Runs the same blend twice, once with three guides held together and once with a single slot
// refilled for each guide, then compares the first with the plain formula and the second with the
// first.
TEST(FusionSteps, BandsBlendByTheWeightsSideBySideAndInTurns) {
  const int w = 23, h = 37;
  const float sigmas[3] = {1.0f, 2.2f, 3.0f};
  ChannelWeights3 k;
  k.w[0] = 1.0f, k.w[1] = 0.5f, k.w[2] = 2.0f;
  Plane s[3][3];  // guide, channel
  for (int g = 0; g < 3; ++g)
    for (int c = 0; c < 3; ++c) s[g][c] = noisePlane(w, h, 10u * g + c);

  FusionWork together, turns;
  // The last argument is the number of guides the work holds at once: three slots here, one for
  // the work that takes turns.
  together.prepare(w, h, 3);
  turns.prepare(w, h, 1);
  for (FusionWork* work : {&together, &turns}) ASSERT_EQ(work->spreadGauss.setup(7, 4.0f), 0);
  Grid weight[3];
  for (int g = 0; g < 3; ++g) {
    CGaussFilter& detail = together.guided[g].detailGauss;
    ASSERT_EQ(detail.setup(2 * static_cast<int>(1.0f + sigmas[g]) + 1, sigmas[g]), 0);
    // Guide g is weighed by its own channel, s[g][g], and that one weight then applies to all
    // three of its channels in the blend.
    weight[g] = referenceWeights(*s[g][g], detail, together.spreadGauss, k.w[g]);
    for (int c = 0; c < 3; ++c) copyPlane(*s[g][c], *together.guided[g].s[c]);
  }
  for (const std::vector<int>& cuts : kCuts) {
    Plane side[3], turn[3];
    GIMG<float>* sidePlanes[3];
    GIMG<float>* turnPlanes[3];
    for (int c = 0; c < 3; ++c) {
      side[c] = makePlane(w, h, [](int, int) { return -1.0f; });
      turn[c] = makePlane(w, h, [](int, int) { return -1.0f; });
      sidePlanes[c] = side[c].get();
      turnPlanes[c] = turn[c].get();
    }
    fusion::GuideDetail details[3];
    // The two numbers are the first guide held and the slot: slot g counted from guide 0 here,
    // slot 0 counted from guide g in the turns below. Both name guide g, and so its weight k.w[g].
    for (int g = 0; g < 3; ++g) details[g] = fusion::guideDetail(together, 0, g, k);
    for (std::size_t b = 0; b < cuts.size(); ++b)
      fusion::blendBand(together, details, 0, 3, sidePlanes, {b ? cuts[b - 1] : 0, cuts[b]});
    // All bands of one guide are blended before the next guide overwrites the single slot, so the
    // sums have to carry over from turn to turn, and turnPlanes holds the finished blend only
    // after the third.
    for (int g = 0; g < 3; ++g) {
      ASSERT_EQ(turns.guided[0].detailGauss.setup(together.guided[g].detailGauss.length, sigmas[g]), 0);
      for (int c = 0; c < 3; ++c) copyPlane(*s[g][c], *turns.guided[0].s[c]);
      // Made anew in each turn, after the slot has received this guide's kernel and planes,
      // because it describes what the slot holds.
      const fusion::GuideDetail detail = fusion::guideDetail(turns, g, 0, k);
      for (std::size_t b = 0; b < cuts.size(); ++b)
        fusion::blendBand(turns, &detail, g, 1, turnPlanes, {b ? cuts[b - 1] : 0, cuts[b]});
    }
    for (int c = 0; c < 3; ++c) {
      const float worst = worstDiff(*side[c], [&](int x, int y) {
        double num = 0, den = 0;
        for (int g = 0; g < 3; ++g) {
          // The small term keeps the divisor above zero where no guide has detail. With all
          // weights zero, values of 0.2, 0.4 and 0.6 give their plain mean, 0.4.
          const double wg = weight[g].at(x, y) + 1e-9;
          num += s[g][c]->row(y)[x] * wg;
          den += wg;
        }
        return static_cast<float>(num / den);
      });
      EXPECT_LE(worst, 1e-5f) << "channel " << c << ", " << cuts.size() << " bands";
      // The reference adds in doubles and needs a tolerance; the two runs of the engine's own
      // arithmetic must agree exactly.
      EXPECT_TRUE(samePixels(*side[c], *turn[c])) << "channel " << c << ", " << cuts.size() << " bands";
    }
  }
  together.release();
  turns.release();
}

TEST(FusionSteps, StripsInAnyOrderFilterAsTheWholeGridInOneBlock) {
  const int w = 41, h = 50, s = 4;
  const float sample = 0.05f;
  Plane src[3], want[3], got[3];
  GIMG<float>*in[3], *wantPtrs[3], *gotPtrs[3];
  for (int c = 0; c < 3; ++c) {
    src[c] = noisePlane(w, h, 30u + c);
    want[c] = makePlane(w, h, [](int, int) { return -1.0f; });
    got[c] = makePlane(w, h, [](int, int) { return -1.0f; });
    in[c] = src[c].get(), wantPtrs[c] = want[c].get(), gotPtrs[c] = got[c].get();
  }
  BilateralFilterCn whole, bands;
  ASSERT_EQ(whole.setup(3, w, h, s, 0.0f, 1.0f, sample), 0);
  ASSERT_EQ(whole.proc(in, wantPtrs, in[1]), 0);
  ASSERT_EQ(bands.setupBands(3, w, h, s, 0.0f, 1.0f, sample), 0);
  const BilateralFilterCn::Bands filter(bands, in, gotPtrs, in[1]);
  FusionWork::StripBlocks blocks;
  // The block size comes from the shape that setupBands worked out, so it can be asked for only
  // after that call.
  const std::size_t floats = BilateralFilterCn::Bands::memoryFloats(bands.shape(), 3);
  blocks.reserve(floats, 1);
  // The strips cover rows 0 to 50 once each, without gap or overlap, but start with the last one
  // and take 24..40 before 16..24, so no strip may rely on the one above it having run.
  for (BlockSpan rows : {BlockSpan{40, 50}, BlockSpan{0, 16}, BlockSpan{24, 40}, BlockSpan{16, 24}})
    fusion::filterStrip(filter, rows, blocks);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(samePixels(*want[c], *got[c])) << "plane " << c;
  // Four strips ran one after another, yet the bytes of a single block are held, so each strip
  // worked in the block the one before had returned.
  EXPECT_EQ(blocks.heldBytes(), floats * sizeof(float)) << "each strip gives its block back";
  blocks.release();
  whole.release();
}

}  // namespace
