/*
 * Picks two field numbers for a frame index; the second is always the opposite of fieldOrder.
 */
#include "video/frame_deinterlace_node.h"

namespace dinode {

FieldChoice fieldChoice(int64_t index, int fieldPeriod, int fieldFlip, int fieldOrder) {
  const int64_t period = fieldPeriod < 1 ? 1 : fieldPeriod;
  const int64_t r = index % period;
  const int64_t q1 = period / 4, q3 = 3 * period / 4;
  // With period 8, remainders 0..2 and 6..7 force the flip; 3..5 follow fieldFlip.
  const int flip = r <= q1 || r >= q3 ? 1 : fieldFlip;
  return {flip == 1 ? (fieldOrder == 0 ? 1 : 0) : fieldOrder, fieldOrder == 0 ? 1 : 0};
}

}  // namespace dinode
