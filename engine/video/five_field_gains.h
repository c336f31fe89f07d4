// Gains of the five-field deinterlacers' candidates, bytes in 1/64 units (64 = 1.0),
// from the balance b between spatial and temporal candidates (temporalBias):
//   spatial base ts = 64 for b <= 0.5, else trunc(128 b);
//   temporal base tt = 64 for b > 0.5, else trunc(128 (1 - b));
//   spatial direction dx (-2..2): trunc(directionWeight[dx] ts + 0.499), the outer
//   directions 1.1, the others 1.0;
//   temporal offset (a, b): trunc(sqrt(p(|a|)^2 + p(|b|)^2) tt + 0.499) with the
//   distance penalty p = 1.0, 1.0, 1.05, 1.1, 1.15, 1.2 for offsets 0..5.
// So b = 0.62 gives spatial gains 79 (87 for the outer directions) and temporal gains
// from 91 up.
#pragma once
#include <cmath>
#include <cstdlib>

struct FiveFieldGains {
  int spatialBase, temporalBase;

  explicit FiveFieldGains(float temporalBias)
      : spatialBase(temporalBias <= 0.5f ? 64 : static_cast<int>(128.0 * temporalBias)),
        temporalBase(temporalBias > 0.5f ? 64 : static_cast<int>((1.0 - temporalBias) * 128.0)) {}

  int spatial(int dx) const {
    const double weight = std::abs(dx) == 2 ? 1.1 : 1.0;
    return static_cast<int>(weight * spatialBase + 0.499);
  }
  int temporal(int a, int b) const {
    static const double kPenalty[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
    const double pa = kPenalty[std::abs(a)], pb = kPenalty[std::abs(b)];
    return static_cast<int>(std::sqrt(pa * pa + pb * pb) * temporalBase + 0.499);
  }
};
