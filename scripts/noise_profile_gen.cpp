// Generates engine/families/denoise/noise_profiles.cpp, the denoiser's built-in relative noise
// profiles: for five classes of noise (white noise blurred by Gaussians of growing
// width) the RMS amplitude of every orthonormal 8 x 8 DCT coefficient in each layer of
// the 3-level pyramid, relative to the noise's own standard deviation. The measured
// tables are made symmetric and then bent, smoothly, through the reference values the
// denoiser was tuned with (kept exactly); tables without reference values take the
// bend interpolated between the neighbouring sets of their level.
//
//   g++ -O2 -std=c++17 -Iprimitives/include scripts/noise_profile_gen.cpp \
//       primitives/src/pyramid_layer.cpp -o /tmp/noise_profile_gen
//   /tmp/noise_profile_gen > engine/families/denoise/noise_profiles.cpp
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "prim/pyramid_layer.h"

namespace {

constexpr int kSets = 5, kLevels = 4, kSide = 1024, kRuns = 6;
constexpr double kBlur[kSets] = {0.12, 0.5, 1.0, 1.5, 2.0};
const float kKernel[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};

struct Ref {
  int set, level;
  double v[7];  // at (0,0) (0,2) (0,4) (0,7) (2,2) (4,4) (7,7)
};
const int kAt[7][2] = {{0, 0}, {0, 2}, {0, 4}, {0, 7}, {2, 2}, {4, 4}, {7, 7}};
const Ref kRefs[] = {
    {0, 0, {0.3841, 0.6561, 0.9125, 0.9828, 0.8022, 0.9979, 0.9977}},
    {0, 1, {0.1404, 0.2600, 0.3197, 0.2188, 0.3023, 0.2602, 0.1025}},
    {0, 2, {0.0661, 0.1216, 0.1499, 0.0848, 0.1389, 0.1107, 0.0326}},
    {0, 3, {0.1187, 0.1052, 0.0796, 0.0405, 0.0916, 0.0559, 0.0137}},
    {1, 0, {0.2982, 0.5357, 0.6825, 0.5841, 0.6340, 0.5817, 0.3415}},
    {1, 3, {0.1183, 0.1048, 0.0795, 0.0393, 0.0921, 0.0524, 0.0135}},
    {2, 0, {0.1589, 0.2996, 0.2183, 0.0300, 0.2961, 0.0801, 0.0011}},
    {3, 0, {0.1076, 0.1694, 0.0630, 0.0074, 0.1205, 0.0086, 0.0001}},
    {4, 0, {0.0783, 0.0907, 0.0168, 0.0046, 0.0456, 0.0012, 0.0000}},
    {4, 1, {0.0720, 0.1328, 0.0897, 0.0086, 0.1253, 0.0250, 0.0002}},
    {4, 2, {0.0513, 0.0986, 0.1021, 0.0315, 0.1115, 0.0581, 0.0044}},
    {4, 3, {0.1138, 0.0997, 0.0721, 0.0318, 0.0851, 0.0455, 0.0083}},
};

using Table = std::vector<double>;  // 64

// White noise blurred with a Gaussian of width g (circular, sampled kernel of sum 1).
std::vector<float> noise(double g, std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  std::vector<float> a(kSide * kSide), b(kSide * kSide);
  for (float& v : a) v = n(rng);
  const int r = static_cast<int>(std::ceil(4 * g)) + 1;
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5 * i * i / (g * g));
  for (double& v : k) v /= sum;
  auto wrap = [](int i) { return (i + kSide) % kSide; };
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * a[y * kSide + wrap(x + i)];
      b[y * kSide + x] = static_cast<float>(s);
    }
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * b[wrap(y + i) * kSide + x];
      a[y * kSide + x] = static_cast<float>(s);
    }
  return a;
}

// Mean squares of the orthonormal 8 x 8 DCT coefficients of the blocks of a plane
// (borders skipped), added into acc.
void measure(const std::vector<float>& p, int w, int h, Table& acc, double& blocks) {
  double c[8][8];
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) c[u][x] = (u ? 0.5 : std::sqrt(0.125)) * std::cos(M_PI * (2 * x + 1) * u / 16);
  for (int by = 8; by + 16 <= h; by += 8)
    for (int bx = 8; bx + 16 <= w; bx += 8) {
      double t[8][8];
      for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
          double s = 0;
          for (int x = 0; x < 8; ++x) s += c[u][x] * p[(by + y) * w + bx + x];
          t[y][u] = s;
        }
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          double s = 0;
          for (int y = 0; y < 8; ++y) s += c[v][y] * t[y][u];
          acc[v * 8 + u] += s * s;
        }
      blocks += 1;
    }
}

// Tables of one noise class: RMS per coefficient in layers 0..3 of the pyramid.
std::vector<Table> simulate(double g, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Table> acc(kLevels, Table(64, 0.0));
  std::vector<double> blocks(kLevels, 0.0);
  for (int run = 0; run < kRuns; ++run) {
    std::vector<float> layer = noise(g, rng);
    int w = kSide, h = kSide;
    for (int level = 0; level < kLevels; ++level) {
      if (level == kLevels - 1) {
        measure(layer, w, h, acc[level], blocks[level]);
        break;
      }
      const prim::Size down = prim::pyramidDownSize({w, h});
      std::vector<float> reduced(down.width * down.height), up(w * h);
      prim::pyramidReduce32f(layer.data(), w * 4, {w, h}, reduced.data(), down.width * 4, kKernel);
      prim::pyramidExpand32f(reduced.data(), down.width * 4, down, up.data(), w * 4, {w, h}, kKernel);
      for (int i = 0; i < w * h; ++i) layer[i] -= up[i];
      measure(layer, w, h, acc[level], blocks[level]);
      layer.swap(reduced);
      w = down.width;
      h = down.height;
    }
  }
  for (int level = 0; level < kLevels; ++level)
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u <= v; ++u) {
        const double m = std::sqrt(0.5 * (acc[level][v * 8 + u] + acc[level][u * 8 + v]) / blocks[level]);
        acc[level][v * 8 + u] = acc[level][u * 8 + v] = m;
      }
  return acc;
}

// A smooth symmetric field through the given corrections at the reference points
// (inverse-distance weighting, each point also at its mirror place).
Table bend(const double d[7]) {
  Table f(64);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double num = 0, den = 0;
      bool exact = false;
      for (int i = 0; i < 7 && !exact; ++i)
        for (int m = 0; m < 2; ++m) {
          const int pv = m ? kAt[i][1] : kAt[i][0], pu = m ? kAt[i][0] : kAt[i][1];
          const double r2 = (v - pv) * (v - pv) + (u - pu) * (u - pu);
          if (r2 == 0) {
            f[v * 8 + u] = d[i];
            exact = true;
            break;
          }
          num += d[i] / (r2 * r2);
          den += 1 / (r2 * r2);
        }
      if (!exact) f[v * 8 + u] = num / den;
    }
  return f;
}

}  // namespace

int main() {
  std::vector<std::vector<Table>> sim(kSets);
  for (int s = 0; s < kSets; ++s) sim[s] = simulate(kBlur[s], 1000 + s);
  // Corrections (reference - measured) where references exist.
  std::vector<std::vector<Table>> fix(kSets, std::vector<Table>(kLevels));
  std::vector<std::vector<bool>> have(kSets, std::vector<bool>(kLevels, false));
  for (const Ref& r : kRefs) {
    double d[7];
    for (int i = 0; i < 7; ++i) d[i] = r.v[i] - sim[r.set][r.level][kAt[i][0] * 8 + kAt[i][1]];
    fix[r.set][r.level] = bend(d);
    have[r.set][r.level] = true;
  }
  for (int level = 0; level < kLevels; ++level)
    for (int s = 0; s < kSets; ++s) {
      if (have[s][level]) continue;
      int lo = s, hi = s;
      while (!have[lo][level]) --lo;
      while (!have[hi][level]) ++hi;
      const double t = double(s - lo) / (hi - lo);
      fix[s][level] = Table(64);
      for (int i = 0; i < 64; ++i) fix[s][level][i] = fix[lo][level][i] * (1 - t) + fix[hi][level][i] * t;
    }
  std::printf(
      "// Generated by scripts/noise_profile_gen.cpp: relative RMS amplitude of each 8 x 8 DCT\n"
      "// coefficient (index vertical x 8 + horizontal frequency) of five noise classes, from\n"
      "// white (set 0) to strongly low-pass (set 4), in layers 0..3 of the 3-level pyramid.\n"
      "#include \"families/denoise/denoise_3dct.h\"\n\nnamespace vl {\nnamespace {\n\n"
      "const float kProfiles[5][4][64] = {\n");
  for (int s = 0; s < kSets; ++s) {
    std::printf("    {\n");
    for (int level = 0; level < kLevels; ++level) {
      std::printf("        {  // set %d, level %d\n", s, level);
      for (int v = 0; v < 8; ++v) {
        std::printf("            ");
        for (int u = 0; u < 8; ++u) {
          double x = sim[s][level][v * 8 + u] + fix[s][level][v * 8 + u];
          if (x < 0) x = 0;
          std::printf("%.4ff,%s", x, u < 7 ? " " : "\n");
        }
      }
      std::printf("        },\n");
    }
    std::printf("    },\n");
  }
  std::printf(
      "};\n\n}  // namespace\n\nconst float* noiseProfileTable(int set, int level) { return kProfiles[set][level]; }\n\n"
      "}  // namespace vl\n");
  // The measured reference points, for tuning the blur widths.
  for (const Ref& r : kRefs) {
    std::fprintf(stderr, "set %d level %d:", r.set, r.level);
    for (int i = 0; i < 7; ++i)
      std::fprintf(stderr, " %.4f/%.4f", sim[r.set][r.level][kAt[i][0] * 8 + kAt[i][1]], r.v[i]);
    std::fprintf(stderr, "\n");
  }
}
