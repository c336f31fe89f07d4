/*
 * Thins an edge map in place to lines one pixel wide, bridging small gaps on the way. Each edge
 * point is handled by its number of edge neighbours: none deletes it, one extends the line end,
 * two may straighten or cut a corner, and more may delete it if the line stays connected. Values
 * below 8 count as edge points and 100 marks a deleted one. Changes are seen at once by later
 * tests, so the scan jumps back when a change affects points already passed.
 */
#include <algorithm>

#include "families/susan/susan_detector.h"

namespace {

// Weights of the 3 x 3 responses around a line end, by where its one neighbour lies
// (positions 0..8 row by row): the neighbour's side is cleared, the far side favoured.
constexpr int kExtendWeights[9][9] = {
    {0, 0, 2, 0, 0, 3, 2, 3, 4},  // up-left
    {0, 0, 0, 2, 0, 2, 3, 4, 3},  // up
    {2, 0, 0, 3, 0, 0, 4, 3, 2},  // up-right
    {0, 2, 3, 0, 0, 4, 0, 2, 3},  // left
    {0, 0, 0, 0, 0, 0, 0, 0, 0},  // (centre)
    {3, 2, 0, 4, 0, 0, 3, 2, 0},  // right
    {2, 3, 4, 0, 0, 3, 0, 0, 2},  // down-left
    {3, 4, 3, 2, 0, 2, 0, 0, 0},  // down
    {4, 3, 2, 3, 0, 0, 2, 0, 0},  // down-right
};

}  // namespace

void usan_edge_thinning(const int* r, uint8_t* edgeMap, int width, int height) {
  if (height < 9 || width < 9) return;
  const auto idx = [&](int i, int j) { return static_cast<std::ptrdiff_t>(i) * width + j; };
  const auto edge = [&](int i, int j) { return edgeMap[idx(i, j)] < 8 ? 1 : 0; };
  // Jumps back re-scan points a change may affect; bounded so that the scan always ends.
  long jumpsLeft = 8L * width * height;
  // Declared outside the loops so that jumpTo can move the scan.
  int i = 4, j = 4;
  // The inner loop still runs ++j after a jump, so callers pass a column one to the left of where
  // the scan should resume.
  const auto jumpTo = [&](int ni, int nj) {
    if (jumpsLeft <= 0) return;
    --jumpsLeft;
    i = std::max(4, ni);
    j = std::max(4, nj);
  };

  for (i = 4; i < height - 4; ++i) {
    for (j = 4; j < width - 4; ++j) {
      uint8_t& point = edgeMap[idx(i, j)];
      if (point >= 8) continue;
      const int centre = r[idx(i, j)];
      int k = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) k += (dy != 0 || dx != 0) ? edge(i + dy, j + dx) : 0;

      if (k == 0) {
        point = 100;
        continue;
      }
      if (k == 1) {
        // Extended points are numbered 4, 5, 6, and a 6 is not extended again, so a line end grows
        // by at most three points in a row.
        if (point >= 6) continue;
        int at = 0;  // the one neighbour, first found in row order
        while (at == 4 || !edge(i + at / 3 - 1, j + at % 3 - 1)) ++at;
        int best = 0, bestValue = 0;
        for (int q = 0; q < 9; ++q) {
          // With the neighbour on the left, a response of 50 to the right scores 200 and beats 60
          // at the upper right, which scores 180.
          const int value = r[idx(i + q / 3 - 1, j + q % 3 - 1)] * kExtendWeights[at][q];
          if (q == 0 || value > bestValue) {
            best = q;
            bestValue = value;
          }
        }
        if (bestValue > 0) {
          const int a = best / 3, b = best % 3;
          edgeMap[idx(i + a - 1, j + b - 1)] = static_cast<uint8_t>(point < 4 ? 4 : point + 1);
          // True for the row above and the left neighbour, which the scan has already passed; it
          // resumes at the new point itself.
          if (2 * a + b < 3) jumpTo(i + a - 1, j + b - 2);
        }
        continue;
      }

      const int nw = edge(i - 1, j - 1), ne = edge(i - 1, j + 1), sw = edge(i + 1, j - 1), se = edge(i + 1, j + 1);
      const int n = edge(i - 1, j), e = edge(i, j + 1), s = edge(i + 1, j), w = edge(i, j - 1);
      if (k == 2) {
        // The two neighbours are corners on the same side of the point, forming a V. The point
        // moves between them if the response there exceeds 0.7 of its own and the three positions
        // beyond are free of edges.
        if (nw + ne + sw + se == 2 && (nw || se) && (ne || sw)) {
          int x, y;  // the neighbour to move into line
          if (nw && ne) {
            x = 0, y = -1;
          } else if (nw) {
            x = -1, y = 0;
          } else if (ne) {
            x = 1, y = 0;
          } else {
            x = 0, y = 1;
          }
          const float ratio = static_cast<float>(r[idx(i + y, j + x)]) / static_cast<float>(centre);
          const bool clear = x == 0 ? !edge(i + 2 * y, j - 1) && !edge(i + 2 * y, j) && !edge(i + 2 * y, j + 1)
                                    : !edge(i - 1, j + 2 * x) && !edge(i, j + 2 * x) && !edge(i + 1, j + 2 * x);
          if (ratio > 0.7 && clear) {
            point = 100;
            edgeMap[idx(i + y, j + x)] = 3;
          }
        } else if (n + e + s + w == 2 && (n || s) && (e || w) &&
                   ((n && (edge(i - 2, j - 1) || edge(i - 2, j + 1))) ||
                    (w && (edge(i - 1, j - 2) || edge(i + 1, j - 2))) ||
                    (e && (edge(i - 1, j + 2) || edge(i + 1, j + 2))) ||
                    (s && (edge(i + 2, j - 1) || edge(i + 2, j + 1))))) {
          // The two side neighbours touch diagonally, so the line stays joined without this point.
          point = 100;
          jumpTo(i - 1, j - 2);
        }
        continue;
      }

      if (n + e + s + w > 1) {
        const int q1 = nw || n, q2 = ne || e, q3 = se || s, q4 = sw || w;
        // Counts the separate groups of neighbours. With n, ne and e set the result is 2 - 1 = 1
        // and the point goes; with n, ne and s it is 3 - 1 = 2 and the point stays, since it joins
        // them.
        if ((q1 + q2 + q3 + q4) - ((n && q2) + (e && q3) + (s && q4) + (w && q1)) < 2) {
          point = 100;
          jumpTo(i - 1, j - 2);
        }
      }
    }
  }
}
