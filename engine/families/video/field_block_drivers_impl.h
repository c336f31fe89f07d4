// Template bodies of families/video/field_block_drivers.h.
#pragma once
#include <cstring>


namespace fieldblock {

namespace detail {

// Owns the N records as members, so they are destroyed when the driver returns or when an
// exception leaves it, including one from a later allocation. Indexing gives a plain pointer that
// must not outlive this object.
template <class Rec, int N>
struct Records {
  PlaneHolder<Rec> r[N];
  Rec* operator[](int k) { return r[k].get(); }
};

// Gathers with extract(frameIndex, offset, record) the nine fields into fields[0..8].
template <class T, class Extract>
void gatherNine(int currentIsEven, int topFieldFirst, PlaneImage<T>* const (&fields)[9], Extract&& extract) {
  FieldSlot slots[9];
  fieldWindowSlots(currentIsEven, topFieldFirst, slots);
  // The kept field first, then the future fields, then the past ones.
  static constexpr int order[9] = {0, 5, 6, 7, 8, 1, 2, 3, 4};
  // The index k picks both the slot and the destination, so the order changes only when a field is
  // extracted, not where it lands. Slot 0 must stay first, because deinterlaceARGB takes its
  // chroma from the first call.
  for (int k : order) extract(slots[k].frame, slots[k].offset, fields[k]);
}

// Rounded mean (ties to even) of two rows.
inline void meanRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int n) {
  for (int x = 0; x < n; ++x) {
    const int s = a[x] + b[x];
    // Adds 1 only when the truncated half is odd, which sends ties to the even value. For 2 and 3
    // the sum 5 gives 5 >> 1 = 2; for 3 and 4 the sum 7 gives 8 >> 1 = 4. An even sum is
    // unaffected: 6 gives 7 >> 1 = 3.
    out[x] = static_cast<uint8_t>((s + ((s >> 1) & 1)) >> 1);
  }
}

}  // namespace detail

template <class Kernel>
int deinterlaceARGB(Kernel&& kernel, uint8_t* const frames[5], const int strides[5], uint8_t* dst, int dstStride,
                    int frameWidth, int frameHeight, int blockX, int blockY, int blockWidth, int blockHeight,
                    int currentIsEven, int topFieldFirst, int showMap, int colourByte) {
  const FieldBlock b = fieldBlockGeometry(frameWidth, frameHeight, blockX, blockY, blockWidth, blockHeight);
  const int m = kFieldBlockMargin;
  detail::Records<PlaneImage<uint8_t>, 11> luma;  // nine fields, kept and missing outputs
  detail::Records<PlaneImage3<uint8_t>, 2> ycc;   // kept and interpolated field in YCbCr
  for (int k = 0; k < 11; ++k) allocPlaneImage(luma[k], b.padW, b.padH);
  for (int k = 0; k < 2; ++k) allocPlaneImage3(ycc[k], b.padW, b.padH);

  PlaneImage<uint8_t>* const fields[9] = {luma[0], luma[1], luma[2], luma[3], luma[4],
                                          luma[5], luma[6], luma[7], luma[8]};
  const int parity = currentIsEven ? 0 : 1;
  bool first = true;
  detail::gatherNine<uint8_t>(currentIsEven, topFieldFirst, fields, [&](int f, int p, PlaneImage<uint8_t>* rec) {
    extractBlockFieldLumaARGB(frames[f], strides[f], frameWidth, frameHeight, b.x0, b.y0, p, rec, colourByte);
    // Only the first extraction, the kept field, is also converted to YCbCr. The other eight
    // fields supply luma alone, since the kernel never sees chroma.
    if (first) extractBlockFieldYCbCrARGB(frames[f], strides[f], frameWidth, frameHeight, b.x0, b.y0, p, ycc[0], colourByte);
    first = false;
  });
  const PlaneImage<uint8_t>* const in[9] = {fields[0], fields[1], fields[2], fields[3], fields[4],
                                            fields[5], fields[6], fields[7], fields[8]};
  // Runs before the destination is written, and its two outputs are separate from the nine inputs.
  kernel(in, luma[9], luma[10]);

  // Luma from the deinterlacer, chroma of the rebuilt rows from the kept rows around them.
  PlaneImage3<uint8_t>* kept = ycc[0];
  PlaneImage3<uint8_t>* rebuilt = ycc[1];
  // Covers halfH + 1 rows, and the chroma mean also reads the kept row after the last one, so
  // ycc[0] needs valid chroma at row m + halfH + 1.
  for (int i = 0; i <= b.halfH; ++i) {
    // Replaces the extracted luma of the kept field with the kernel's own output. Components 1 and
    // 2 of the kept record are left alone, so the means below still read extracted chroma.
    std::memcpy(kept->row(0, m + i) + m, luma[9]->row(m + i) + m, b.w);
    std::memcpy(rebuilt->row(0, m + i) + m, luma[10]->row(m + i) + m, b.w);
    for (int c = 1; c < 3; ++c)
      detail::meanRow(kept->row(c, m + i) + m, kept->row(c, m + i + 1) + m, rebuilt->row(c, m + i) + m, b.w);
  }
  insertBlockFieldsARGB(kept, rebuilt, m, m, dst, dstStride, frameWidth, frameHeight, blockX, blockY, b.w, b.h,
                        parity, showMap == 0, colourByte);
  return 1;
}

template <class T, class Kernel>
int deinterlacePlanes(Kernel&& kernel, const PlaneImage<T>* const planes[5], PlaneImage<T>* out, int blockX,
                      int blockY, int blockWidth, int blockHeight, int currentIsEven, int topFieldFirst) {
  // The output plane defines the frame size for all sources, so each input plane must cover at
  // least that area.
  const int frameWidth = out->size.width, frameHeight = out->size.height;
  const FieldBlock b = fieldBlockGeometry(frameWidth, frameHeight, blockX, blockY, blockWidth, blockHeight);
  detail::Records<PlaneImage<T>, 11> recs;
  for (int k = 0; k < 11; ++k) allocPlaneImage(recs[k], b.padW, b.padH);
  PlaneImage<T>* const fields[9] = {recs[0], recs[1], recs[2], recs[3], recs[4], recs[5], recs[6], recs[7], recs[8]};
  detail::gatherNine<T>(currentIsEven, topFieldFirst, fields, [&](int f, int p, PlaneImage<T>* rec) {
    // A null record or one without data is replaced by the middle frame, with the slot's own row
    // offset p unchanged. Plane 2 has no such fallback and must be valid.
    const PlaneImage<T>* src = planes[f] && planes[f]->data ? planes[f] : planes[2];
    // Decided at compile time, so the branch for the other sample type is discarded and its
    // mismatched pointer types do not break the build.
    if constexpr (sizeof(T) == 1)
      extractBlockField8u(src->data, src->step, frameWidth, frameHeight, b.x0, b.y0, p, rec);
    else
      extractBlockField16s(src->data, src->step, frameWidth, frameHeight, b.x0, b.y0, p, rec);
  });
  const PlaneImage<T>* const in[9] = {fields[0], fields[1], fields[2], fields[3], fields[4],
                                      fields[5], fields[6], fields[7], fields[8]};
  kernel(in, recs[9], recs[10]);
  const int parity = currentIsEven ? 0 : 1;
  const int m = kFieldBlockMargin;
  // Only now is the output written, from the kernel's two results. The source position m, m skips
  // the padding, and parity, 0 when the even field is kept, selects the alternate rows for the two
  // fields.
  if constexpr (sizeof(T) == 1)
    insertBlockFields8u(recs[9], recs[10], m, m, out->data, out->step, frameWidth, frameHeight, blockX, blockY, b.w,
                        b.h, parity);
  else
    insertBlockFields16s(recs[9], recs[10], m, m, out->data, out->step, frameWidth, frameHeight, blockX, blockY, b.w,
                         b.h, parity);
  return 1;
}

}  // namespace fieldblock
