// Pixels between the host and the plug-in's buffers.
#include "image_transfer.h"

#include <cstdio>
#include <cstring>

#include "ipc/vltrace.h"
#include "plugin_globals.h"

namespace {

// Moves pixels by writing rectangles and a plane range into the host's record, calling
// advanceState, and then copying between the buffer the host exposes there and the caller's.
// getInData and saveOutData copy whole interleaved rows of three planes; getAInPlane and
// saveAOutPlane share planeTransfer, which handles a single plane. Both routes go through request,
// which keeps the host's answer for lastHostResult. gFilterRecord must be set before any of this
// is called.
PIRect16 to16(const PIRect32& r) {
  return PIRect16{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

// The one test that picks between the two sets of rectangles, so the filter rectangle is read and
// the requests are written in the same coordinates.
bool uses32Bit() { return gFilterRecord->bigDocumentData != nullptr; }

const PIRect32 kEmpty = {0, 0, 0, 0};

// Kept because the transfers return only a bool; DoStart's steps read it to choose the failure
// text. It stays 0 when the host accepted the request but its buffer was then missing or its rows
// too short.
int16_t gLastHostResult = 0;

// Asks the host for rect as input (output = false) or output, planes lo..hi, and
// nothing else; returns the host's answer.
bool request(const PIRect32& rect, bool output, int lo, int hi) {
  FilterRecord* rec = gFilterRecord;
  // Only the wanted side gets a rectangle; the other side and the mask are emptied, so nothing
  // left from an earlier request is asked for again.
  setInRect(output ? kEmpty : rect);
  setOutRect(output ? rect : kEmpty);
  setMaskRect(kEmpty);
  rec->inLoPlane = rec->outLoPlane = int16_t(lo);
  rec->inHiPlane = rec->outHiPlane = int16_t(hi);
  // The padding and rate fields are written only when the host declares support for them.
  if (rec->supportsPadding) {
    rec->inputPadding = piPaddingErrorOutside;
    rec->outputPadding = piPaddingErrorOutside;
  }
  if (rec->supportsSampling) rec->inputRate = PI_FIXED_ONE;
  // A host without advanceState counts as having refused, with the bad-parameters code as its
  // answer.
  gLastHostResult = rec->advanceState ? rec->advanceState() : int16_t(piBadParametersErr);
  return gLastHostResult == 0;
}

void traceRect(const char* message, const PIRect32& r) {
  char text[64];
  // Written as left, top, width, height: left 10, top 20, right 110, bottom 70 gives "10 20 100
  // 50". Four ints of at most 11 characters, three spaces and the end mark take 48 bytes, so 64
  // are enough.
  std::snprintf(text, sizeof text, "%d %d %d %d", r.left, r.top, r.right - r.left, r.bottom - r.top);
  VLTRACE(message, text);
}

// Widened before subtracting, as the distance between two 32-bit edges can exceed 32 bits.
int64_t width(const PIRect32& r) { return int64_t(r.right) - r.left; }
int64_t height(const PIRect32& r) { return int64_t(r.bottom) - r.top; }

// Copies one plane between the host's rows (hostStep samples apart) and every
// sampleStep-th sample of the caller's rows.
template <class T>
void copyPlane(const PIRect32& rect, const unsigned char* from, int64_t fromRowBytes, int fromStep,
               unsigned char* to, int64_t toRowBytes, int toStep) {
  const int64_t w = width(rect), h = height(rect);
  for (int64_t y = 0; y < h; ++y) {
    // Row distances are in bytes, so the offset is added before the cast; the steps below count
    // samples of T.
    const T* s = reinterpret_cast<const T*>(from + y * fromRowBytes);
    T* d = reinterpret_cast<T*>(to + y * toRowBytes);
    // With toStep 3, samples 0, 1 and 2 of a row land at 0, 3 and 6, and the samples between them
    // keep their values.
    for (int64_t x = 0; x < w; ++x) d[x * toStep] = s[x * fromStep];
  }
}

bool planeTransfer(bool output, int plane, const PIRect32& rect, unsigned char* buffer, int64_t rowBytes,
                   int sampleStep) {
  // Asked before the request, so an unsupported mode throws while the record is still unchanged.
  const bool wide = is16Bits();
  if (!request(rect, output, plane, plane)) return false;
  if (!buffer) return true;
  FilterRecord* rec = gFilterRecord;
  unsigned char* host = static_cast<unsigned char*>(output ? rec->outData : const_cast<void*>(rec->inData));
  const int64_t hostRowBytes = output ? rec->outRowBytes : rec->inRowBytes;
  if (!host) return false;
  if (output) {
    // The host's step is 1 because a single plane was requested, so its samples lie side by side.
    if (wide) copyPlane<uint16_t>(rect, buffer, rowBytes, sampleStep, host, hostRowBytes, 1);
    else copyPlane<uint8_t>(rect, buffer, rowBytes, sampleStep, host, hostRowBytes, 1);
  } else {
    if (wide) copyPlane<uint16_t>(rect, host, hostRowBytes, 1, buffer, rowBytes, sampleStep);
    else copyPlane<uint8_t>(rect, host, hostRowBytes, 1, buffer, rowBytes, sampleStep);
  }
  return true;
}

}  // namespace

int16_t lastHostResult() { return gLastHostResult; }

PIRect32 filterRect() {
  if (uses32Bit()) return gFilterRecord->bigDocumentData->filterRect32;
  const PIRect16& r = gFilterRecord->filterRect;
  return PIRect32{r.top, r.left, r.bottom, r.right};
}

void setInRect(const PIRect32& r) {
  if (uses32Bit()) gFilterRecord->bigDocumentData->inRect32 = r;
  else gFilterRecord->inRect = to16(r);
}

void setOutRect(const PIRect32& r) {
  if (uses32Bit()) gFilterRecord->bigDocumentData->outRect32 = r;
  else gFilterRecord->outRect = to16(r);
}

void setMaskRect(const PIRect32& r) {
  if (uses32Bit()) gFilterRecord->bigDocumentData->maskRect32 = r;
  else gFilterRecord->maskRect = to16(r);
}

// The throw is an int, not a std::exception: geometryOf catches it and turns it into a message,
// and elsewhere it needs a handler of its own type or a catch-all.
bool is16Bits() {
  switch (gFilterRecord->imageMode) {
    case piModeRGB: return false;
    case piModeRGB48: return true;
    default: throw int(piBadModeErr);  // bitmap too: it has no R, G and B planes
  }
}

bool getInData(const PIRect32& rect, unsigned char* buffer, int64_t rowBytes) {
  VLTRACE("VA-getInData()", "begin");
  // Bytes of pixels in a row, without padding: 100 pixels take 300 bytes, or 600 with 16-bit
  // samples.
  const int64_t rowLength = width(rect) * 3 * (is16Bits() ? 2 : 1);
  if (!request(rect, false, 0, 2)) return false;
  traceRect("VA-getInData(), inRect", rect);
  if (buffer) {
    const unsigned char* host = static_cast<const unsigned char*>(gFilterRecord->inData);
    const int64_t hostRowBytes = gFilterRecord->inRowBytes;
    // The host's rows may be longer than the pixels need, but with shorter ones the copy would
    // read into the next row and past the last.
    if (!host || hostRowBytes < rowLength) return false;
    // Only rowLength bytes of each row are written, so the 0xFF padding that handOverPixels puts
    // at the row ends survives.
    for (int64_t y = 0, h = height(rect); y < h; ++y)
      std::memcpy(buffer + y * rowBytes, host + y * hostRowBytes, size_t(rowLength));
  }
  VLTRACE("VA-getInData() - end", static_cast<const void*>(buffer));
  return true;
}

bool saveOutData(const PIRect32& rect, const unsigned char* buffer, int64_t rowBytes) {
  VLTRACE("VA-saveOutData()", "begin");
  const int64_t rowLength = width(rect) * 3 * (is16Bits() ? 2 : 1);
  if (!request(rect, true, 0, 2)) return false;
  traceRect("VA-saveOutData(), outRect", rect);
  if (buffer) {
    unsigned char* host = static_cast<unsigned char*>(gFilterRecord->outData);
    const int64_t hostRowBytes = gFilterRecord->outRowBytes;
    // Here a short host row would mean writing beyond it, so the transfer fails before the first
    // byte is copied.
    if (!host || hostRowBytes < rowLength) return false;
    for (int64_t y = 0, h = height(rect); y < h; ++y)
      std::memcpy(host + y * hostRowBytes, buffer + y * rowBytes, size_t(rowLength));
  }
  VLTRACE("VA-saveOutData()", "end");
  return true;
}

bool getAInPlane(int plane, const PIRect32& rect, void* buffer, int64_t rowBytes, int sampleStep) {
  return planeTransfer(false, plane, rect, static_cast<unsigned char*>(buffer), rowBytes, sampleStep);
}

// The const_cast only fits the shared signature: in the output direction planeTransfer reads the
// buffer and never writes to it.
bool saveAOutPlane(int plane, const PIRect32& rect, const void* buffer, int64_t rowBytes, int sampleStep) {
  return planeTransfer(true, plane, rect, static_cast<unsigned char*>(const_cast<void*>(buffer)), rowBytes,
                       sampleStep);
}
