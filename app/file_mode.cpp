// The file mode: the image input/output module loads the image named on the command
// line and saves the rendered result over it.
#include <QImage>
#include <QLibrary>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "app_main.h"
#include "app_trace.h"
#include "display_convert.h"
#include "engine_bridge.h"
#include "engine_failure.h"
#include "image_memory.h"
#include "library_paths.h"
#include "main_window.h"
#include "vl_app.h"
#include "vlimageio.h"

namespace {

using LoadFn = int (*)(const char*, ImageFileRecord*, char**, int);
using SaveFn = int (*)(const char*, ImageFileRecord*, int);
using ReleaseFn = void (*)(ImageFileRecord*);
using ErrorTextFn = const char* (*)(int);

// The loaded module with the image record it filled. The record starts zeroed, and the destructor
// hands it to the module's release function on every way out, also after a failed load; before
// that function is resolved, or when the module has none, nothing is called.
struct ImageModule {
  QLibrary library;
  LoadFn load = nullptr;
  SaveFn save = nullptr;
  ReleaseFn release = nullptr;    // optional
  ErrorTextFn errorText = nullptr;  // optional
  ImageFileRecord record{};
  ~ImageModule() {
    if (release) release(&record);
  }
  // The module's text for rc and, when the system refused, its reason (errno right after
  // the call).
  QString describe(int rc, int reason) const {
    // The number itself stands in when the module offers no error texts.
    QString text = errorText ? QString::fromUtf8(errorText(rc)) : QStringLiteral("error %1").arg(rc);
    if ((rc == VL_IMAGEIO_CANNOT_OPEN || rc == VL_IMAGEIO_ENCODE_FAILED) && reason)
      text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(reason));
    return text;
  }
};


}  // namespace

// Returns 0 only once the image has been saved, otherwise -1. argv[2] names the image; a further
// argument is a preset and selects the run without a visible window. gVlLib_p must already exist.
int runFileMode(VLApp& app, int argc, char** argv) {
  if (argc < 3) {
    appReportError(2003, QStringLiteral("Cannot Load Image"), QObject::tr("No image file was named."));
    return -1;
  }
  const char* path = argv[2];
  // Declared outside the try block, so the record outlives the window that works on its pixels and
  // is still there for the save.
  auto module = std::make_unique<ImageModule>();
  module->library.setFileName(imageIoLibraryPath());
  appTrace("VQ-Main() - Image IO start to load vlImageIO dll", QVariant("begin"));
  if (!module->library.load()) {
    appReportError(2002, QStringLiteral("Library Not Loaded"), module->library.errorString());
    return -1;
  }
  module->load = reinterpret_cast<LoadFn>(module->library.resolve("vlImageLoad"));
  module->save = reinterpret_cast<SaveFn>(module->library.resolve("vlImageSave"));
  if (!module->load || !module->save) {
    appTrace("VQ-Main() - Image IO module loading failed", QVariant("end"));
    appReportError(2001, QObject::tr("Image IO module loading failed"), QString());
    return -1;
  }
  // These two may resolve to null; the run goes on without them.
  module->release = reinterpret_cast<ReleaseFn>(module->library.resolve("vlImageRelease"));
  module->errorText = reinterpret_cast<ErrorTextFn>(module->library.resolve("vlImageErrorText"));
  ImageFileRecord& rec = module->record;

  int result;
  int engineResult = 1;
  try {
    const int rc = module->load(path, &rec, argv, 0);
    // Copied at once, because later calls such as appTrace may change errno.
    const int reason = errno;
    if (rc != 0) {
      appTrace("VQ-Main() - Image IO image loading failed", QVariant("end"));
      appReportError(2003, QStringLiteral("Cannot Load Image"), module->describe(rc, reason));
      return -1;
    }
    // Every depth other than 8 is handled as 16 bits per channel.
    const bool eightBit = rec.bitsPerChannel == 8;
    unsigned char* pixels = eightBit ? rec.pixels8 : rec.pixels16;
    // A row needs three samples per pixel: 1000 pixels take at least 3000 bytes, or 6000 at 16
    // bits. The product is formed in 64 bits so that a huge width cannot overflow, and a negative
    // rowBytes is refused too.
    if (!pixels || rec.width <= 0 || rec.height <= 0 ||
        int64_t(rec.rowBytes) < int64_t(rec.width) * (eightBit ? 3 : 6)) {
      appReportError(2003, QStringLiteral("Cannot Load Image"), QObject::tr("The image module returned no usable image."));
      return -1;
    }
    // The binding keeps a bare pointer into the record, so the record must stay alive for as long
    // as conversions use this profile.
    if (rec.icc && rec.iccSize > 0) {
      gVlLib_p->sourceProfile = rec.icc;
      gVlLib_p->sourceProfileSize = rec.iccSize;
    }
    // The window is given this image's bits, not the image, so display has to be declared first
    // and destroyed last.
    QImage display(rec.width, rec.height, QImage::Format_RGB32);
    requireImage(display, rec.width, rec.height);
    samplesToDisplay(pixels, rec.rowBytes, !eightBit, rec.width, rec.height, display.bits(),
                     int(display.bytesPerLine()));
    piParam start = kDefaultParams;
    MyMainWindow window(rec.width, rec.height, display.bits(), int(display.bytesPerLine()), pixels, rec.rowBytes,
                        eightBit ? 1 : 3, &start, false);
    // Declared after the window and therefore destroyed before it, also when an exception leaves
    // the block.
    VLAppWindowSlot slot{app};
    // With a preset the render is started directly by okClicked, with no event loop.
    if (argc >= 4) {
      window.readPreset(QString::fromLocal8Bit(argv[3]));
      window.setDefaultParams();
      window.doPreProcessing(true);
      // progProc and preProgProc record exceptions instead of throwing them through the engine.
      // Checking here lets such an error reach the handlers below before the final render starts.
      app.rethrowPendingError();
      window.okClicked();
      app.rethrowPendingError();
    } else {
      window.show();
      window.raise();
      app.m_window = &window;
      // The event loop is entered only when the first processing pass reports success; the
      // window's result is read either way.
      if (window.doPreProcessing(true)) {
        app.rethrowPendingError();
        app.exec();
      }
      app.rethrowPendingError();
    }
    // Both values are copied out because the window ends with this block.
    result = window.result();
    engineResult = window.lastEngineResult();
  } catch (const char* text) {
    appReportError(2004, QStringLiteral("Cannot Load Image"), QString::fromUtf8(text ? text : ""));
    appTrace("VQ-Main() - Image IO image loading failed", text);
    return -1;
  } catch (const std::bad_alloc&) {
    appReportError(2010, QStringLiteral("Not Enough Memory"), QString::fromLatin1(outOfMemoryText(rec.width, rec.height)));
    return -1;
  } catch (...) {
    appReportError(2007, QStringLiteral("Unknown Exception from GUI"), QString());
    return -1;
  }
  // This result ends the run without a message and leaves the file as it was.
  if (result == 1) return -1;
  // An engine result of -898 is reported as number 102.
  if (result != 0) {
    // The final render failed: nothing is saved, and the run says so.
    appReportError(1000 + engineResult, QStringLiteral("Proc Engine Error"),
                   QString::fromStdString(engineFailureText(engineResult, rec.width, rec.height, rec.bitsPerChannel)));
    return -1;
  }
  // The record that load filled is what gets written, so the rendered samples have to be in the
  // pixel buffer the window was given.
  const int rc = module->save(path, &rec, 0);
  const int reason = errno;
  if (rc != 0) {
    appTrace("VQ-Main() - Image IO image saving failed", QVariant(rc));
    appReportError(2004, QStringLiteral("Cannot Save Image"), module->describe(rc, reason));
    return -1;
  }
  return 0;
}
