// The application's exchange-preset reader on arbitrary text, through to the engine's
// arguments: whatever the text, the arguments stay inside the ranges the engine honours.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "engine_args.h"
#include "exchange_preset.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool inside(float v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExchangeGroups groups;
  readExchangePreset(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), groups);
  piParam p = kDefaultParams;
  applyExchangeGroups(groups, p);
  for (int i = 0; i < 9; ++i) require(std::isfinite(paramField(p, i)));
  const SorbelArgs a = sorbelArgsFromParams(p);
  require(a.strength >= 0 && a.strength <= 8);
  require(a.accent >= 0 && a.accent <= 5);
  require(inside(a.radius, 0.8, 200) && inside(a.edgeRadius, 0, 4) && inside(a.sharpness, 0, 3));
  require(inside(a.texture, 0, 1) && inside(a.invBoost, 0.25, 4) && inside(a.textureSize, 0.8, 6));
  for (int c = 0; c < 3; ++c) require(inside(a.thresholds[c], 0, 0.15001));
  return 0;
}
