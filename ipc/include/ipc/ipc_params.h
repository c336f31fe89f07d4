// The records the plug-in and the application exchange through shared memory, the
// segment names and the row layout of the pixel segment. Both sides include this header;
// every offset is pinned below because the two processes must agree byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ipc/param_table.h"  // piParam
#include "vlisorbel30.h"      // vlRowStep

// Segment names; each also has a control segment named with "Info" appended.
constexpr const char IPCNameParam[] = "__varnelSorbel_param";
constexpr const char IPCNameRgb[] = "__varnelSorbel_rgb";
constexpr const char IPCNameSrcIcc[] = "__varnelSorbel_srcIcc";
constexpr const char IPCNameXchgPreset[] = "__varnelSorbel_xchgPreset";

enum IPCMode : std::uint8_t {
  IPCModeSilent = 0,    // apply without a window
  IPCModeDialog = 1,    // show the editor (any value other than 0 and 4 acts as 1)
  IPCModeDefaults = 4,  // show the editor starting from the built-in defaults
};

enum IPCStatus : std::uint8_t {
  IPCStatusDone = 0,
  IPCStatusCancelled = 1,
  IPCStatusError = 2,
  IPCStatusRunning = 0xFF,  // written by the plug-in before the launch
};

constexpr int IPCMessageSize = 256;      // bytes of IPCParams2::message
constexpr int IPCMessageMaxLength = 255; // longest text; always NUL-terminated
constexpr int IPCGuardSize = 16;         // guard bytes after every data segment
constexpr unsigned char IPCGuardByte = 8;
constexpr int IPCSpareBytes = 64;        // spare bytes after the last pixel row
constexpr int IPCIccExtra = 100;         // profile segment: iccSize + 100 elements
constexpr int IPCIccEmptyCount = 16;     // profile segment without a profile

// The single element of the parameter segment (376 bytes, native byte order).
struct IPCParams2 {
  std::uint8_t mode;        // IPCMode
  std::uint8_t status;      // IPCStatus; use ipcStatus / ipcPublishStatus across processes
  char message[IPCMessageSize];  // NUL-terminated text with IPCStatusError
  std::uint8_t pad0[2];
  std::int32_t width;       // filter rectangle in pixels
  std::int32_t height;
  std::int32_t rowBytes;    // row stride of the pixel segment
  std::int32_t reserved0;
  std::int32_t bytesPerChannel;  // 1 (8-bit RGB) or 2 (16-bit RGB, 0..32768)
  std::int32_t progressDone;   // the final render's progress, published by the application
  std::int32_t progressTotal;  // (0 total: no render yet); use ipcPublishProgress / ipcProgress
  std::int32_t reserved1;
  std::int32_t iccSize;     // profile length in the profile segment; 0 without one
  std::int32_t presetFlag;  // non-zero: exchange-preset text waits in its segment
  std::int32_t reserved2;
  piParam params;           // starting parameters; final ones with IPCStatusDone
};
static_assert(sizeof(IPCParams2) == 376, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, mode) == 0, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, status) == 1, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, message) == 2, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, width) == 260, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, height) == 264, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, rowBytes) == 268, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, bytesPerChannel) == 276, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, progressDone) == 280, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, iccSize) == 292, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, presetFlag) == 296, "IPCParams2 layout");
static_assert(offsetof(IPCParams2, params) == 304, "IPCParams2 layout");

// Row stride of the pixel segment: the engine's row step of width x 3 x bytesPerChannel
// bytes. 64-bit so that callers can check the result fits the record's int32 field.
inline std::int64_t ipcRowBytes(std::int64_t width, std::int64_t bytesPerChannel) {
  return vlRowStep(width * 3 * bytesPerChannel);
}

// Element count of the pixel segment: the rows plus 64 spare bytes.
constexpr std::uint64_t ipcPixelCount(std::int64_t height, std::int64_t rowBytes) {
  return static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(rowBytes) +
         IPCSpareBytes;
}

// The status byte is the hand-over point between the processes: the writer stores it
// after everything else it hands back (release), the reader loads it before reading the
// rest (acquire).
inline void ipcPublishStatus(IPCParams2& rec, std::uint8_t status) {
  __atomic_store_n(&rec.status, status, __ATOMIC_RELEASE);
}
inline std::uint8_t ipcStatus(const IPCParams2& rec) {
  return __atomic_load_n(&rec.status, __ATOMIC_ACQUIRE);
}

// The final render's progress: the application stores done and total as the render
// advances, the plug-in reads them while it waits. Each field is read and written whole.
inline void ipcPublishProgress(IPCParams2& rec, std::int32_t done, std::int32_t total) {
  __atomic_store_n(&rec.progressDone, done, __ATOMIC_RELAXED);
  __atomic_store_n(&rec.progressTotal, total, __ATOMIC_RELEASE);
}
inline void ipcProgress(const IPCParams2& rec, std::int32_t* done, std::int32_t* total) {
  *total = __atomic_load_n(&rec.progressTotal, __ATOMIC_ACQUIRE);
  *done = __atomic_load_n(&rec.progressDone, __ATOMIC_RELAXED);
}

// Copies text into the message field: at most 255 characters, always NUL-terminated,
// the rest of the field cleared. A null text stores an empty message.
void ipcSetMessage(IPCParams2& rec, const char* text);

// The message as text, read only up to the end of the field even when the peer left no
// NUL in it.
std::string ipcMessage(const IPCParams2& rec);

// Hand-back of the application, each writing the status byte last:
// done (final parameters, then status 0), cancelled (status 1), error (text, status 2).
void ipcHandBackDone(IPCParams2& rec, const piParam& finalParams);
void ipcHandBackCancelled(IPCParams2& rec);
void ipcHandBackError(IPCParams2& rec, const char* text);

// Checks of what the opener reads, made before the values are used. Each returns null
// when the values are usable and otherwise a short reason for the trace and the report.
//
// The image fields against the pixel segment's element count: width and height above 0,
// bytesPerChannel 1 or 2, rowBytes at least width x 3 x bytesPerChannel, and height x
// rowBytes + 64 within the segment (64-bit arithmetic).
const char* ipcCheckImage(const IPCParams2& rec, std::uint64_t pixelCount);
// iccSize against the profile segment's element count: 0 <= iccSize <= count.
const char* ipcCheckProfile(const IPCParams2& rec, std::uint64_t iccCount);
// The exchange-preset text must end with a NUL inside its data.
const char* ipcCheckPresetText(const char* data, std::uint64_t count);
