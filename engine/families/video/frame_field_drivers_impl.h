// Template body of families/video/frame_field_drivers.h.
#pragma once
#include "families/video/field_blocks.h"

namespace framefield {

// missing row i := rounded mean of field rows i and i + 1 (the last row repeats its own).
void lineAverageYCbCr(const PlaneImage3<uint8_t>* field, PlaneImage3<uint8_t>* missing);

template <class Kernel>
int deinterlaceFrame(Kernel&& kernel, uint8_t* const frames[5], int frameWidth, int frameHeight, int currentIsEven,
                     int topFieldFirst, int convert) {
  // An odd height rounds down: 7 gives 3 rows per field, so with the even field kept rows 0 to 5
  // are written and row 6 stays unchanged.
  const int h2 = frameHeight / 2;
  // Records 0 to 8 are the kernel's inputs, 9 receives the kept field and 10 the missing one.
  PlaneHolder<PlaneImage3<uint8_t>> recs[11];
  for (auto& r : recs) allocPlaneImage3(r.get(), frameWidth, h2);
  FieldSlot slots[9];
  fieldWindowSlots(currentIsEven, topFieldFirst, slots);
  static constexpr int order[9] = {0, 5, 6, 7, 8, 1, 2, 3, 4};  // current, future, past
  // All nine fields are copied out before anything is written back, because frames[2] is both a
  // source and the destination.
  for (int k : order) extractFieldYCbCr(frames[slots[k].frame], frameWidth, frameHeight, slots[k].offset, recs[k].get());
  // Must run before the kernel, since pixels the kernel leaves unwritten keep this average.
  lineAverageYCbCr(recs[0].get(), recs[10].get());
  const PlaneImage3<uint8_t>* const fields[9] = {recs[0].get(), recs[1].get(), recs[2].get(),
                                                 recs[3].get(), recs[4].get(), recs[5].get(),
                                                 recs[6].get(), recs[7].get(), recs[8].get()};
  kernel(fields, recs[9].get(), recs[10].get());
  insertFieldPairRGB(recs[9].get(), recs[10].get(), frames[2], frameWidth, frameHeight, currentIsEven ? 0 : 1,
                     convert);
  return 1;
}

}  // namespace framefield
