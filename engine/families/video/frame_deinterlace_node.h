// Deinterlacing frame node: turns the interlaced centre frame of a window of five input
// frames into a progressive frame of the same size. It keeps one field of the centre
// frame's luma and rebuilds the other block by block (about 128 x 128, in parallel)
// through the five-frame field deinterlacer; the chroma rows of the rebuilt field become
// the rounded means of the kept rows above and below them.
//
// Field choice: with r = index mod fieldPeriod (of the node's window), frames in the
// first and last quarter of the period (r <= period / 4 or r >= 3 period / 4) keep the
// earlier field of the frame, the others the later one, or the earlier one too when the
// window's fieldFlip is 1. fieldOrder 0 means the even rows are the earlier field.
//
// computeFrame returns 0, FRAME_ERR_DI_WINDOW when the node has no window of five
// indices, FRAME_ERR_PLANE when the node or the centre input has no plane 0, or the
// nonzero value of the progress callback that stopped the blocks (the chroma is still
// done). Missing inputs (negative index): an outer one leaves the frame computed with
// balance 0 and its fields taken from the centre frame; a missing centre empties the
// node (index FRAME_NONE) and returns 0. The node's planes take the centre frame's size.
#pragma once
#include <cstdint>

#include "families/video/frame_planes.h"

struct DIParams {
  int fieldOrder = 0;          // 0: the even-row field is the earlier one
  int radius = 2;              // candidates kept per pixel by the deinterlacer, 1..6
  float strength = 6.0f;       // weight-curve width (the 16-bit node multiplies it by 128)
  float spatialWeight = 0.05f; // weight of the line average
  float balance = 0.62f;       // spatial / temporal balance, 0..1 (0 when an outer input is missing)
};

template <class T>
class CFrameDIP : public CFrameP<T> {
 protected:
  int computeFrame() override;
};

extern template class CFrameDIP<uint8_t>;
extern template class CFrameDIP<int16_t>;

// The body of computeFrame with the block deinterlacer passed in:
// block(planes[5], out, blockX, blockY, blockW, blockH, currentIsEven, topFieldFirst,
//       radius, strength, spatialWeight, balance), planes[k] null for a missing input.
namespace dinode {

// currentIsEven and topFieldFirst of a node index.
struct FieldChoice {
  int currentIsEven, topFieldFirst;
};
FieldChoice fieldChoice(int64_t index, int fieldPeriod, int fieldFlip, int fieldOrder);

template <class T, class Block>
int computeDeinterlaced(CFrameP<T>& node, Block&& block);

}  // namespace dinode

#include "families/video/frame_deinterlace_node_impl.h"
