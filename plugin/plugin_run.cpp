// Prepare, Start, Continue and Finish.
#include "plugin_run.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "alerts.h"
#include "app_path.h"
#include "image_transfer.h"
#include "ipc/vlipc.h"
#include "ipc/vltrace.h"
#include "plugin_entry.h"
#include "plugin_globals.h"
#include "script_params.h"
#include "vl_process.h"

namespace {

const PIRect32 kEmptyRect = {0, 0, 0, 0};

// Thrown after a failure has been shown; Start's catch adds the generic alert.
constexpr int kRunFailed = 1;

// Locks the host's profile handle for the copy and unlocks it on every way out.
class LockedProfile {
public:
  explicit LockedProfile(PIHandle h) : m_handle(h) {
    data = gFilterRecord->handleProcs->lockHandle(h, 0);
  }
  ~LockedProfile() { gFilterRecord->handleProcs->unlockHandle(m_handle); }
  LockedProfile(const LockedProfile&) = delete;
  LockedProfile& operator=(const LockedProfile&) = delete;
  const void* data;

private:
  PIHandle m_handle;
};

// The profile segment: the document's profile when the host offers one, else empty.
std::unique_ptr<CVLIPC<unsigned char>> makeProfileChannel(IPCParams2& rec) {
  const FilterRecord* fr = gFilterRecord;
  if (fr->canUseICCProfiles && fr->iccProfileData && fr->iccProfileSize > 0) {
    LockedProfile profile(fr->iccProfileData);
    if (profile.data) {
      const int32_t size = fr->iccProfileSize;
      auto channel = std::make_unique<CVLIPC<unsigned char>>(IPCNameSrcIcc, static_cast<unsigned long>(size) + IPCIccExtra);
      rec.iccSize = size;
      std::memcpy(channel->data, profile.data, size_t(size));
      return channel;
    }
  }
  rec.iccSize = 0;
  return std::make_unique<CVLIPC<unsigned char>>(IPCNameSrcIcc, IPCIccEmptyCount);
}

}  // namespace

const char* runGeometry(const PIRect32& rect, int bytesPerChannel, RunGeometry* out) {
  const int64_t w = int64_t(rect.right) - rect.left;
  const int64_t h = int64_t(rect.bottom) - rect.top;
  if (w <= 0 || h <= 0) return "the filter area is empty";
  if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
    return "the filter area is too large";
  const int64_t rowBytes = ipcRowBytes(w, bytesPerChannel);
  if (rowBytes > std::numeric_limits<int32_t>::max()) return "the filter area is too wide";
  out->width = int32_t(w);
  out->height = int32_t(h);
  out->bytesPerChannel = bytesPerChannel;
  out->rowBytes = int32_t(rowBytes);
  out->pixelCount = ipcPixelCount(h, rowBytes);
  return nullptr;
}

int64_t prepareArea(const PIRect32& rect) {
  const int64_t w = int64_t(rect.right) - rect.left;
  const int64_t h = int64_t(rect.bottom) - rect.top;
  if (w < 0 || h < 0) return -1;
  if (w != 0 && h > std::numeric_limits<int64_t>::max() / 5 / w) return -1;
  return w * h;
}

void DoPrepare() {
  VLTRACE("VA-DoPrepare()", "begin");
  if (gFilterRecord->parameters && *gDataHandle) {
    LockHandles();
  } else {
    DoParameters();
  }
  const int64_t n = prepareArea(filterRect());
  if (n < 0) {
    userCanceled("Error: the filter area cannot be used (too large).");
    return;
  }
  if (2 * n < gFilterRecord->maxSpace) gFilterRecord->maxSpace = 2 * n;
  gFilterRecord->bufferSpace = 5 * n;
  VLTRACE("VA-DoPrepare() - end, image size", std::to_string(n).c_str());
}

void DoContinue() {
  setInRect(kEmptyRect);
  setOutRect(kEmptyRect);
  setMaskRect(kEmptyRect);
}

void DoFinish() {
  VLTRACE("VA-DoFinish()", "begin");
  if (LockHandles()) {
    WriteScriptParameters();
    WriteRegistryParameters();
  }
  VLTRACE("VA-DoFinish()", "end");
}

void DoStart() {
  VLTRACE("VA-DoStart()", "begin");
  if (!LockHandles()) return;
  ReadRegistryParameters();
  bool showUI = true;
  ReadScriptParameters(&showUI);

  // Declared before the channels so that the child is reaped after they are gone.
  std::unique_ptr<CVLProcess> gIPCProc;
  std::unique_ptr<CVLIPC<IPCParams2>> paramMem;
  std::unique_ptr<CVLIPC<unsigned char>> rgbMem, iccMem;
  try {
    try {
      paramMem = std::make_unique<CVLIPC<IPCParams2>>(IPCNameParam, 1);
    } catch (...) {
      userCanceled("Error: cannot create paramsShMem.");
      throw;
    }
    IPCParams2& gIPCParams = *paramMem->data;
    gIPCParams.params = *gParams;
    gIPCParams.mode = showUI ? IPCModeDialog : IPCModeSilent;
    gIPCParams.status = IPCStatusRunning;
    ipcSetMessage(gIPCParams, "");

    // The geometry is kept here: the record's copy belongs to the application once it runs.
    const PIRect32 rect = filterRect();
    RunGeometry geo{};
    if (const char* why = runGeometry(rect, is16Bits() ? 2 : 1, &geo)) {
      VLTRACE("VA-DoStart(), image size", why);
      userCanceled((std::string("Error: ") + why + ".").c_str());
      throw kRunFailed;
    }
    gIPCParams.width = geo.width;
    gIPCParams.height = geo.height;
    gIPCParams.bytesPerChannel = geo.bytesPerChannel;
    gIPCParams.rowBytes = geo.rowBytes;

    try {
      rgbMem = std::make_unique<CVLIPC<unsigned char>>(IPCNameRgb, geo.pixelCount);
    } catch (...) {
      userCanceled("Error: cannot create rgbShMem.");
      throw;
    }
    std::memset(rgbMem->data, 0xFF, size_t(geo.height) * size_t(geo.rowBytes));
    if (!getInData(rect, rgbMem->data, geo.rowBytes)) {
      userCanceled("Error: getInData failure");
      throw kRunFailed;
    }

    iccMem = makeProfileChannel(gIPCParams);

    VLTRACE("VA-Create IPC", "begin");
    gIPCProc = std::make_unique<CVLProcess>();
    VLTRACE("VA-Create IPC - end, gIPCProc", static_cast<const void*>(gIPCProc.get()));
    VLTRACE("VA-Launch GUI", "begin");
    char programName[] = "Varnel Sorbel";
    char* const argv[] = {programName, nullptr};
    if (!gIPCProc->launch(vlApplicationPath(), argv)) {
      gIPCProc.reset();
      VLTRACE("VA-doStart()", "Error: launch plug-in failure");
      userCanceled("Error: launch plug-in failure.");
      iccMem.reset();
      throw kRunFailed;
    }
    VLTRACE("VA-Launch GUI", "end");

    const uint8_t status = gIPCProc->waitForStatus(gIPCParams);
    *gData = 0;
    iccMem.reset();
    VLTRACE("VA-IPC OutStatus", int(status));

    if (status == IPCStatusDone) {
      const bool pixelsLocked = rgbMem->info->lock.try_lock();
      const bool saved = saveOutData(rect, rgbMem->data, geo.rowBytes);
      if (pixelsLocked) rgbMem->unlock();
      if (!saved) {
        userCanceled("Error: saveOutData failure.");
        throw kRunFailed;
      }
      const bool paramsLocked = paramMem->info->lock.try_lock();
      *gParams = gIPCParams.params;
      if (paramsLocked) paramMem->unlock();
      rgbMem.reset();
      paramMem.reset();
      DoContinue();
      gFilterRecord->advanceState();
      VLTRACE("VA-DoStart()", "end");
    } else {
      // The parameters this run started with are recorded.
      if (LockHandles()) WriteScriptParameters();
      if (status == IPCStatusCancelled) {
        *gResult = piUserCanceledErr;
        VLTRACE("VA-DoStart()", "User Cancelled");
        rgbMem.reset();
        paramMem.reset();
      } else if (status == IPCStatusRunning) {
        VLTRACE("VA-doStart()", "Error: plug-in has crashed.");
        throw kRunFailed;
      } else if (status == IPCStatusError) {
        VLTRACE("VA-doStart()", ipcMessage(gIPCParams).c_str());
        throw kRunFailed;
      } else {
        VLTRACE("VA-doStart()", "Error: unknown.");
        throw kRunFailed;
      }
    }
  } catch (int code) {
    VLTRACE("VA-DoStart(), exception", code);
    userCanceled("Error: please report this error to Varnel Labs.");
  } catch (const std::exception& e) {
    VLTRACE("VA-DoStart(), standard C/C++ exception", e.what());
    userCanceled("Error: C++ exception");
  } catch (...) {
    VLTRACE("VA-DoStart(), exception", "unknown");
    userCanceled("Error: please report this error to Varnel Labs.");
  }
}
