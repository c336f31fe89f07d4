// Stripes for the spatial directions of the field deinterlacers: 8 columns dark, 8 light,
// slanting by `slope` columns a field row. A direction dx pairs the field pixel dx to the
// right on the line above with the one dx to the left on the line below, so only
// dx = -slope / 2 finds both on one side of every edge; the missing line halfway between
// two field rows holds the stripes halfway between theirs.
#pragma once

inline constexpr int kStripeDark = 40, kStripeLight = 200;

// The stripes at column x, `halfRows` half field rows down (2 y: field row y; 2 y + 1: the
// missing line below it); slope even.
inline int slantedStripe(int x, int halfRows, int slope) {
  const int u = ((x - slope * halfRows / 2) % 16 + 16) % 16;
  return u < 8 ? kStripeDark : kStripeLight;
}
