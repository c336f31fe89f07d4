// Allocation probe: can min(n, 8) three-channel float images of a size exist at once?
#include <algorithm>
#include <memory>

#include "foundation/host_pixels.h"

int canAllocateImages(int width, int height, int n) {
  if (n <= 0) return 1;
  std::unique_ptr<IMG3<float>> images[8];
  const int count = std::min(n, 8);
  for (int i = 0; i < count; ++i) images[i] = std::make_unique<IMG3<float>>(width, height);
  for (int i = 0; i < count; ++i) images[i]->release();
  return 1;
}
