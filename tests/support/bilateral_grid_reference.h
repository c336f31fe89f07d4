// A plain, per-pixel bilateral grid written straight from its description, for comparing
// the engine's grid filters against: nearest-cell splat at cell x div s + 2, y div s + 2,
// guide cell (g - min) / sample + 2; x-range blur with edge replication and the 1 2 1
// mask, y blur (1 2 1, unnormalised), division by the equally blurred weights; slice by
// trilinear interpolation at x / s + 1.5, y / s + 1.5, (g - min) / sample + 1.5.
// Guides are expected strictly below the range maximum.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

namespace gridref {

// Rows are stored without padding, and at() does no bounds check.
struct Plane {
  int width = 0, height = 0;
  std::vector<float> v;
  float at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
};

// Planes must have the guide's width and height, since the guide's coordinates index them and the
// output. s and rangeSample must be positive because both are divisors.
inline std::vector<Plane> filter(const std::vector<Plane>& planes, const Plane& guide, int s, float rangeMin,
                                 float rangeMax, float rangeSample) {
  const int w = guide.width, h = guide.height;
  const int gx = (w + s - 1) / s + 4, gy = (h + s - 1) / s + 4;
  const float span = rangeMax - rangeMin;
  // Rounds span / rangeSample up: a span of 1 with a sample of 0.3 truncates to 3, and as 3 x 0.3
  // falls short, n becomes 4.
  int n = static_cast<int>(static_cast<double>(span) / rangeSample);
  if (static_cast<double>(span) > static_cast<double>(static_cast<float>(n) * rangeSample)) ++n;
  const int gz = n + 4;
  const auto cell = [&](int x, int y, int z) { return (static_cast<std::size_t>(y) * gx + x) * gz + z; };
  const auto rangePos = [&](float g) { return (std::clamp(g, rangeMin, rangeMax) - rangeMin) / rangeSample; };

  const std::size_t cells = static_cast<std::size_t>(gx) * gy * gz;
  const int channels = static_cast<int>(planes.size());
  std::vector<std::vector<double>> grids(static_cast<std::size_t>(channels) + 1, std::vector<double>(cells, 0.0));
  // The tiny starting weight makes an empty cell divide to 0 instead of 0 / 0, which would be NaN.
  std::fill(grids[0].begin(), grids[0].end(), 1e-11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t c = cell(x / s + 2, y / s + 2, static_cast<int>(rangePos(guide.at(x, y)) + 2.0f));
      grids[0][c] += 1.0;
      for (int k = 0; k < channels; ++k) grids[static_cast<std::size_t>(k) + 1][c] += planes[static_cast<std::size_t>(k)].at(x, y);
    }

  // Weights and channels get the same blur, so its constant scale cancels in the later division.
  for (auto& g : grids) {
    std::vector<double> t(cells, 0.0);
    for (int y = 0; y < gy; ++y) {
      for (int z = 1; z <= gz - 2; ++z) {
        // The x edges are copied before the range edges, so that the corner cells, filled by the
        // second copy, take values the first has already set.
        g[cell(1, y, z)] = g[cell(2, y, z)];
        g[cell(gx - 2, y, z)] = g[cell(gx - 3, y, z)];
      }
      for (int x = 1; x <= gx - 2; ++x) {
        g[cell(x, y, 1)] = g[cell(x, y, 2)];
        g[cell(x, y, gz - 2)] = g[cell(x, y, gz - 3)];
      }
      for (int x = 1; x <= gx - 2; ++x)
        for (int z = 1; z <= gz - 2; ++z) {
          double sum = 0;
          for (int dx = -1; dx <= 1; ++dx)
            for (int dz = -1; dz <= 1; ++dz) sum += (2 - std::abs(dx)) * (2 - std::abs(dz)) * g[cell(x + dx, y, z + dz)];
          // The result goes to t because neighbouring cells still need the unblurred g; the y pass
          // then writes back into g.
          t[cell(x, y, z)] = sum / 16;
        }
    }
    for (int x = 0; x < gx; ++x)
      for (int z = 0; z < gz; ++z) {
        t[cell(x, 1, z)] = t[cell(x, 2, z)];
        t[cell(x, gy - 2, z)] = t[cell(x, gy - 3, z)];
      }
    for (int y = 1; y <= gy - 2; ++y)
      for (int x = 1; x <= gx - 2; ++x)
        for (int z = 1; z <= gz - 2; ++z) g[cell(x, y, z)] = t[cell(x, y - 1, z)] + 2 * t[cell(x, y, z)] + t[cell(x, y + 1, z)];
  }

  std::vector<Plane> out(planes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Splatting truncates x / s + 2, so a cell's centre lies half a cell further on; 1.5
      // measures from the centres. With s = 4, x = 2 gives exactly 2, the centre of cell 2.
      const float xc = static_cast<float>(x) / s + 1.5f, yc = static_cast<float>(y) / s + 1.5f;
      const float zc = rangePos(guide.at(x, y)) + 1.5f;
      const int cx = static_cast<int>(xc), cy = static_cast<int>(yc), cz = static_cast<int>(zc);
      const double fx = xc - cx, fy = yc - cy, fz = zc - cz;
      for (int k = 0; k < channels; ++k) {
        const auto& g = grids[static_cast<std::size_t>(k) + 1];
        // Each corner is divided by its weight before interpolation. Interpolating sums and
        // weights first and dividing once would give other results wherever the weights differ.
        const auto value = [&](int X, int Y, int Z) { return g[cell(X, Y, Z)] / grids[0][cell(X, Y, Z)]; };
        double result = 0;
        for (int dy = 0; dy <= 1; ++dy)
          for (int dx = 0; dx <= 1; ++dx)
            for (int dz = 0; dz <= 1; ++dz)
              result += (dy ? fy : 1 - fy) * (dx ? fx : 1 - fx) * (dz ? fz : 1 - fz) * value(cx + dx, cy + dy, cz + dz);
        out[static_cast<std::size_t>(k)].v[static_cast<std::size_t>(y) * w + x] = static_cast<float>(result);
      }
    }
  return out;
}

}  // namespace gridref
