#include "families/enhance/area_opening.h"

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "families/enhance/concurrent_area_opening.h"
#include "families/enhance/max_tree.h"
#include "prim/copy.h"

namespace {

// The opening by the serial max-tree, in place; false when the tree cannot be built.
bool openSerially(GrayBuffer8& buffer, uint64_t lambda) {
  MaxTree* tree = MaxTreeCreate(buffer);
  if (!tree) return false;
  // The output goes straight into the image, which the tree no longer reads.
  AreaFilterDirect(tree, buffer, buffer, lambda);
  MaxTreeRelease(tree);
  return true;
}

}  // namespace

int AreaOpening::apply(GIMG<unsigned char>* image) const {
  const int w = image->roiWidth, h = image->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  GrayBuffer8* buffer = GrayBuffer8Create(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (!buffer) return 7;
  const prim::Size size{w, h};
  const prim::Status copied = prim::copy(image->roiOrigin, image->step, buffer->pixels, w, size);
  if (copied != prim::kOk) {
    image->status = copied;
    GrayBuffer8Delete(buffer);
    return 0;
  }
  const double a = area > 0 ? (area < 1.8e19 ? area : 1.8e19) : 0.0;
  const uint64_t lambda = static_cast<uint64_t>(a);
  // On one thread, or in one strip, the serial tree is the faster; the concurrent one
  // reads the copy and writes the image.
  bool opened;
  if (vl::parallelThreads() > 1 && AreaOpeningStrips(buffer->width, buffer->height) > 1) {
    opened = ConcurrentAreaOpening(*buffer, lambda, image->roiOrigin, image->step);
    if (opened) image->status = prim::kOk;
  } else {
    opened = openSerially(*buffer, lambda);
    if (opened) image->status = prim::copy(buffer->pixels, w, image->roiOrigin, image->step, size);
  }
  GrayBuffer8Delete(buffer);
  return opened ? 0 : 7;
}

void areaOpenOrThrow(GIMG<unsigned char>* image, int area) {
  AreaOpening opening;
  opening.area = area;
  if (opening.apply(image) != 0) throw static_cast<int>(kErrMaxTree);
}
