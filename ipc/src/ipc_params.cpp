// Message, hand-back and checks of the parameter record.
#include "ipc/ipc_params.h"

#include <cstring>

// Fills in and checks the parameter record. The hand-back functions write their payload,
// parameters or message, before they publish the status, so that whoever waits for the status
// finds the payload in place. The checks return nullptr when the record passes, or a fixed text
// for the first rule it breaks.
void ipcSetMessage(IPCParams2& rec, const char* text) {
  std::size_t n = text ? strnlen(text, IPCMessageMaxLength) : 0;
  std::memcpy(rec.message, text ? text : "", n);
  // Clears the rest of the field, so nothing of a longer earlier message remains.
  std::memset(rec.message + n, 0, IPCMessageSize - n);
}

std::string ipcMessage(const IPCParams2& rec) {
  return std::string(rec.message, strnlen(rec.message, IPCMessageSize));
}

void ipcHandBackDone(IPCParams2& rec, const piParam& finalParams) {
  rec.params = finalParams;
  ipcPublishStatus(rec, IPCStatusDone);
}

void ipcHandBackCancelled(IPCParams2& rec) { ipcPublishStatus(rec, IPCStatusCancelled); }

void ipcHandBackError(IPCParams2& rec, const char* text) {
  ipcSetMessage(rec, text);
  ipcPublishStatus(rec, IPCStatusError);
}

const char* ipcCheckImage(const IPCParams2& rec, std::uint64_t pixelCount) {
  if (rec.width <= 0) return "image width is not positive";
  if (rec.height <= 0) return "image height is not positive";
  if (rec.bytesPerChannel != 1 && rec.bytesPerChannel != 2) return "bytes per channel is not 1 or 2";
  const std::int64_t rowBytes = rec.rowBytes;
  // Three channels per pixel: a width of 100 at 2 bytes each needs 600. Widening comes before the
  // multiplication, which could overflow int.
  if (rowBytes < std::int64_t(rec.width) * 3 * rec.bytesPerChannel) return "row bytes shorter than a row";
  // height and rowBytes are below 2^31, so the product cannot overflow 64 bits.
  if (ipcPixelCount(rec.height, rowBytes) > pixelCount) return "image larger than the pixel segment";
  return nullptr;
}

const char* ipcCheckProfile(const IPCParams2& rec, std::uint64_t iccCount) {
  if (rec.iccSize < 0) return "negative profile size";
  // Negative sizes are gone by now, so the cast keeps the value.
  if (std::uint64_t(rec.iccSize) > iccCount) return "profile larger than its segment";
  return nullptr;
}

const char* ipcCheckPresetText(const char* data, std::uint64_t count) {
  if (!data || count == 0 || !std::memchr(data, 0, count)) return "preset text does not end inside its segment";
  return nullptr;
}
