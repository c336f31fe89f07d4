// Global velocity search of the field deinterlacers: one integer velocity (u, v) per
// field time minimising a cost the caller computes (a sum of luma SADs in double).
// Coarse pass: v = -1, 1 (outer), u = -3, -1, 1, 3 (inner), from (0, 0) with a best
// cost of 1e50; then the four diagonal neighbours (u +- 1, v +- 1) of the coarse best,
// v - 1 before v + 1 (outer), u - 1 before u + 1 (inner). A candidate replaces the best
// only when its cost is strictly lower, so u lies in -4..4 and v in -2..2, and fields
// without texture give (-3, -1), the first velocity tried.
#pragma once

template <class CostFn>
void searchFieldVelocity(CostFn cost, int* u, int* v) {
  double best = 1e50;
  int bu = 0, bv = 0;
  auto tryVelocity = [&](int cu, int cv) {
    const double c = cost(cu, cv);
    if (c < best) {
      best = c;
      bu = cu;
      bv = cv;
    }
  };
  for (int cv = -1; cv <= 1; cv += 2)
    for (int cu = -3; cu <= 3; cu += 2) tryVelocity(cu, cv);
  const int cu = bu, cv = bv;
  for (int dv = -1; dv <= 1; dv += 2)
    for (int du = -1; du <= 1; du += 2) tryVelocity(cu + du, cv + dv);
  *u = bu;
  *v = bv;
}
