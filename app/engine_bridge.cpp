#include "engine_bridge.h"

#include <QFile>
#include <QLibrary>
#include <QPoint>
#include <QSettings>
#include <QWidget>

#include <malloc.h>

#include <cstdlib>
#include <memory>

#include "app_trace.h"
#include "library_paths.h"
#include "image_data_host.h"
#include "vl_app.h"

VlImProc* gVlLib_p = nullptr;

namespace {

// The engine's working buffers come from this process's heap (memAllocProc), and a
// preview asks for the same ones call after call. Blocks of up to 32 MB (a preview's)
// come from the heap, and up to 128 MB of freed memory stays there, instead of being
// handed back to the system and faulted in and zeroed again on the next call; a final
// render's larger buffers still go back when it ends.
void keepPreviewMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace

VlImProc::VlImProc()
    : library(nullptr),
      monitorProfileSize(0),
      monitorProfile(nullptr),
      sourceProfileSize(0),
      sourceProfile(nullptr),
      sorbelFn(nullptr),
      iccToDisplayFn(nullptr) {
  appTrace("VQ-VlImProc() - load library", QVariant("begin"));
  keepPreviewMemory();
  // Held here until both entry points resolve, so that a failure leaves nothing behind.
  std::unique_ptr<QLibrary> loaded(new QLibrary(engineLibraryPath()));
  if (!loaded->load()) throw "cannot load image processing engine";
  sorbelFn = reinterpret_cast<SorbelFn>(loaded->resolve("vlSorbelRGB2"));
  if (!sorbelFn) throw "Failed to get vlSorbelRGB2 function!";
  iccToDisplayFn = reinterpret_cast<IccToDisplayFn>(loaded->resolve("PSImageICC2QImage"));
  if (!iccToDisplayFn) throw "Failed to get PSImage2QImage function!";
  library = loaded.release();
  appTrace("VQ-VlImProc() - load library", QVariant("end"));
}

VlImProc::~VlImProc() {
  delete library;
  library = nullptr;
}

void VlImProc::refreshMonitorProfile(QWidget* widget) {
  const QPoint origin = widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  void* profile = nullptr;
  monitorProfileSize = vlGetMonitorIccProfile(&profile, origin.x(), origin.y());
  monitorProfile = monitorProfileSize > 0 ? profile : nullptr;
}

void VlImProc::setup(QWidget* widget) { refreshMonitorProfile(widget); }

int VlImProc::PS2QImage(QWidget* widget, VLPSImage* image, unsigned char* dst, int dstRowBytes, int maxWidth,
                        int maxHeight, float scale) {
  refreshMonitorProfile(widget);
  IccProfilePair pair = {sourceProfile, sourceProfileSize, monitorProfile, monitorProfileSize};
  return iccToDisplayFn(&pair, image, dst, dstRowBytes, maxWidth, maxHeight, scale);
}

int VlImProc::sorbel(const EngineImageDesc& desc, const SorbelArgs& a) {
  if (m_inEffect) return kEngineBusy;
  m_inEffect = true;
  const int rc = sorbelFn(&desc, a.reservedInt, a.strength, a.thresholds, a.weights, a.accent, a.radius,
                          a.edgeRadius, a.sharpness, a.reservedFloat, a.texture, a.invBoost, a.textureSize);
  m_inEffect = false;
  return rc;
}

int vlGetMonitorIccProfile(void** profile, int /*x*/, int /*y*/) {
  *profile = nullptr;
  // One cached copy, replaced only when the setting names another file, so repeated
  // conversions do not grow memory.
  static QString cachedPath;
  static QByteArray cachedBytes;
  const QString path = QSettings().value(QStringLiteral("MONITOR_ICC_PROFILE")).toString();
  if (path.isEmpty()) return 0;
  if (path != cachedPath) {
    cachedPath = path;
    cachedBytes.clear();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= 16 * 1024 * 1024) cachedBytes = file.readAll();
  }
  if (cachedBytes.isEmpty()) return 0;
  *profile = cachedBytes.data();
  return int(cachedBytes.size());
}

namespace {
RenderProgressSink gRenderProgressSink = nullptr;
void* gRenderProgressContext = nullptr;
}  // namespace

void setRenderProgressSink(RenderProgressSink sink, void* context) {
  gRenderProgressSink = sink;
  gRenderProgressContext = context;
}

extern "C" {

void* memAllocProc(long size) { return size > 0 ? std::malloc(size_t(size)) : nullptr; }

void memFreeProc(void* pointer, void*) {
  appTrace("VQ-memFreeProc, free buffer_p", pointer);
  if (pointer) std::free(pointer);
}

int progProc(int done, int total, void* context) {
  if (vlAppStopRequested()) return 0;
  auto* window = static_cast<ImageDataHost*>(context);
  if (window && gRenderProgressSink && window->isRendering()) gRenderProgressSink(done, total, gRenderProgressContext);
  try {
    if (window) window->doProgressProc(done, total);
  } catch (...) {
    vlAppRecordError(std::current_exception());
  }
  if (vlAppStopRequested()) return 0;
  return window && window->engineStopRequested() ? 0 : 1;
}

int preProgProc(int done, int total, void* window) {
  if (!window) return 1;
  try {
    return static_cast<ImageDataHost*>(window)->doPreProgressProc(done, total, true);
  } catch (...) {
    vlAppRecordError(std::current_exception());
    return 0;
  }
}

}  // extern "C"
