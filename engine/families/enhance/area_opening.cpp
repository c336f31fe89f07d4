#include "families/enhance/area_opening.h"

#include "foundation/errors.h"
#include "families/enhance/max_tree.h"
#include "prim/copy.h"

int AreaOpening::apply(GIMG<unsigned char>* image) const {
  const int w = image->roiWidth, h = image->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  GrayBuffer8* buffer = GrayBuffer8Create(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (!buffer) return 7;
  const prim::Size size{w, h};
  prim::copy(image->roiOrigin, image->step, buffer->pixels, w, size);
  MaxTree* tree = MaxTreeCreate(*buffer);
  if (!tree) {
    GrayBuffer8Delete(buffer);
    return 7;
  }
  // The output goes straight into the image, which the tree no longer reads.
  GrayBuffer8 output{buffer->width, buffer->height, buffer->pixels};
  const double a = area > 0 ? (area < 1.8e19 ? area : 1.8e19) : 0.0;
  AreaFilterDirect(tree, *buffer, output, static_cast<uint64_t>(a));
  MaxTreeRelease(tree);
  image->status = prim::copy(output.pixels, w, image->roiOrigin, image->step, size);
  GrayBuffer8Delete(buffer);
  return 0;
}

void areaOpenOrThrow(GIMG<unsigned char>* image, int area) {
  AreaOpening opening;
  opening.area = area;
  if (opening.apply(image) != 0) throw static_cast<int>(kErrMaxTree);
}
