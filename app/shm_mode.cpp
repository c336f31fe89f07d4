// The shared-memory mode: the filter plug-in created the segments, holds no lock and
// polls the status byte, which is always the last thing written here.
#include <QDateTime>
#include <QImage>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "app_main.h"
#include "app_trace.h"
#include "display_convert.h"
#include "engine_bridge.h"
#include "engine_failure.h"
#include "image_memory.h"
#include "ipc/vl_trace.h"
#include "ipc/vlipc.h"
#include "main_window.h"
#include "vl_app.h"

namespace {

// How long the application waits for a lock that an earlier holder has not let go.
constexpr int kLockWaitMs = 5000;
// How long it waits for the pixels: the plug-in starts the application first and holds
// the pixel segment's lock while it copies the image in, and a host may still be decoding
// the file then (the largest image it takes, from a slow disk, within this). The wait
// ends at once when the holder's process ends.
constexpr int kPixelWaitMs = 600000;

// Whether the process holding lock has ended (a holder of this process never has).
bool holderGone(const IPCRecursiveLock& lock) {
  const pid_t owner = lock.ownerProcess();
  return owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH;
}

// Takes the lock by retrying try-lock, sleeping a little longer each time (up to 2 ms);
// false when it is still held after waitMs or its holder has ended.
bool lockWithin(IPCRecursiveLock& lock, int waitMs = kLockWaitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  std::chrono::microseconds pause(20);
  while (!lock.try_lock()) {
    if (Clock::now() >= deadline || holderGone(lock)) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  return true;
}

// The report and the hand-back text of a lock that never came.
QByteArray lockTimeout(const char* segment, const IPCRecursiveLock& lock, int waitMs = kLockWaitMs) {
  const pid_t owner = lock.ownerProcess();
  const QString holder = holderGone(lock) ? QStringLiteral("held by process %1, which has ended").arg(owner)
                                          : QStringLiteral("held by process %1").arg(owner);
  const QByteArray text = QStringLiteral("the editor could not take the lock of %1 within %2 s (%3)")
                              .arg(QLatin1String(segment))
                              .arg(waitMs / 1000)
                              .arg(holder)
                              .toUtf8();
  appTrace("VQ-Main(), lock not obtained", QVariant(text));
  appReportError(2009, QStringLiteral("IPC Lock Not Obtained"), QString::fromUtf8(text));
  return text;
}


// Keeps reports in the trace only: with nobody at the screen the plug-in hands the cause
// to its host, which names it once.
class TraceOnlyErrorUi : public VlErrorUi {
public:
  Choice choose(const Report&) override { return Cancel; }
  QString saveFileName(const QString&) override { return QString(); }
  void openUrl(const QUrl&) override {}
};

// A run the plug-in handed over: its pixel and profile channels, the display image and the
// window, from the parameter record `rec` on. Every step that refuses the run hands the
// cause back itself and returns false.
struct HandedRun {
  HandedRun(VLApp& app, IPCParams2& rec) : app(app), rec(rec) {}
  ~HandedRun() { destroyAll(); }
  HandedRun(const HandedRun&) = delete;
  HandedRun& operator=(const HandedRun&) = delete;

  VLApp& app;
  IPCParams2& rec;
  const bool silent = rec.mode == IPCModeSilent;
  piParam start = rec.mode == IPCModeDefaults ? kDefaultParams : rec.params;
  std::unique_ptr<CVLIPC<unsigned char>> rgbIpc, iccIpc;
  std::unique_ptr<QImage> display;
  std::unique_ptr<MyMainWindow> window;

  // Destroys what the mode built, newest first, without releasing any lock.
  void destroyAll() {
    app.m_window = nullptr;
    window.reset();
    display.reset();
    iccIpc.reset();
    rgbIpc.reset();
  }
  // Ends the run with `text` handed back as its cause.
  bool fail(const char* text) {
    destroyAll();
    ipcHandBackError(rec, text);
    return false;
  }

  // The record's image fields, refused (and handed back) before a single row is read.
  bool recordFits() {
    if (rec.bytesPerChannel != 1 && rec.bytesPerChannel != 2) {
      appReportError(2006, QStringLiteral("Unsupported image type"), QString::number(rec.bytesPerChannel));
      return fail("Unsupported image type");
    }
    // The sizes must fit the pixel segment.
    if (const char* reason = ipcCheckImage(rec, rgbIpc->count)) {
      appTrace("VQ-Main(), image record", QVariant(reason));
      appReportError(2005, QStringLiteral("IPC Memory Verify Failed"), QString::fromUtf8(reason));
      return fail("IPC memory verify fail");
    }
    return true;
  }

  // The window over the display image, which only a run with a window fills from the
  // pixels (a run without one never shows it).
  void buildWindow() {
    const bool sixteen = rec.bytesPerChannel == 2;
    display = std::make_unique<QImage>(rec.width, rec.height, QImage::Format_ARGB32);
    requireImage(*display, rec.width, rec.height);
    if (!silent) {
      const char* convertLine = sixteen ? "VQ-Main() - rgb16ToQImage()" : "VQ-Main() - rgb8ToQImage()";
      appTrace(convertLine, QVariant("begin"));
      samplesToDisplay(rgbIpc->data, rec.rowBytes, sixteen, rec.width, rec.height, display->bits(),
                       int(display->bytesPerLine()));
      appTrace(sixteen ? "VQ-Main() - rgb16ToQImage() - end" : "VQ-Main() - rgb8ToQImage() - end", display->bits());
    }
    window = std::make_unique<MyMainWindow>(rec.width, rec.height, display->bits(), int(display->bytesPerLine()),
                                            rgbIpc->data, rec.rowBytes, sixteen ? 3 : 1, &start, silent);
  }

  // The pixels, once the plug-in has copied them in (it holds their lock until then),
  // then the source profile when the record names a valid one.
  bool takePixelsAndProfile() {
    if (!lockWithin(rgbIpc->info->lock, kPixelWaitMs)) {
      const QByteArray text = lockTimeout(IPCNameRgb, rgbIpc->info->lock, kPixelWaitMs);
      return fail(text.constData());
    }
    if (!rgbIpc->guardIntact()) {
      appTrace("VQ-Main(), memVerify(), rgb_p", rgbIpc->data);
      appReportError(2005, QStringLiteral("IPC Memory Verify Failed"), QString());
      return fail("IPC memory verify fail");
    }
    appTrace("VQ-Main(), get image from IPC - end", rgbIpc->data);
    appTrace("VQ-Main(), get color profile from IPC", QVariant("begin"));
    iccIpc = std::make_unique<CVLIPC<unsigned char>>(IPCNameSrcIcc, 0);
    appTrace("VQ-Main(), get color profile from IPC - end", iccIpc->data);
    if (rec.iccSize > 0 && !ipcCheckProfile(rec, iccIpc->count)) {
      gVlLib_p->sourceProfile = iccIpc->data;
      gVlLib_p->sourceProfileSize = rec.iccSize;
    } else {
      if (rec.iccSize > 0) appTrace("VQ-Main(), profile size ignored", QVariant(rec.iccSize));
      gVlLib_p->sourceProfile = nullptr;
      gVlLib_p->sourceProfileSize = 0;
    }
    return true;
  }

  // The run itself: an exchange preset applied, the window shown to a person until OK or
  // Cancel, or the final render without a window.
  void work() {
    if (rec.presetFlag != 0) {
      CVLIPC<char> presetIpc(IPCNameXchgPreset, 0);
      if (const char* reason = ipcCheckPresetText(presetIpc.data, presetIpc.count)) throw reason;
      window->readPreset(QString::fromLatin1(presetIpc.data));
      window->setDefaultParams();
      window->doPreProcessing(false);
      app.rethrowPendingError();
      window->applyForLumeth();
      app.rethrowPendingError();
      return;
    }
    if (!silent) {
      appTrace("VQ-Main(), show window", QVariant("begin"));
      window->show();
      window->raise();
      appTrace("VQ-Main(), show window", QVariant("end"));
    }
    app.m_window = window.get();
    const bool go = window->doPreProcessing(!silent);
    app.rethrowPendingError();
    if (!go) return;
    if (!silent) {
      appTrace("VQ-Main(), app.exec()", QVariant("begin"));
      app.exec();
      appTrace("VQ-Main(), app.exec()", QVariant("end"));
    } else {
      window->okClicked();
    }
    app.rethrowPendingError();
  }

  // The result to the plug-in: done with the window's parameters, cancelled, or the
  // engine's cause; the pixels' and the parameters' locks go back.
  bool handBack(CVLIPC<IPCParams2>& paramIpc) {
    if (!rgbIpc->guardIntact()) {
      appTrace("VQ-Main(), memVerify(), rgb_p", rgbIpc->data);
      appReportError(2005, QStringLiteral("IPC Memory Verify Failed after processing"), QString());
      return fail("IPC memory verify fail after processing");
    }
    rgbIpc->unlock();
    const int result = window->result();
    appTrace("VQ-main(), errorCode", QVariant(result));
    if (result == 0) {
      ipcHandBackDone(rec, window->params());
    } else if (result == 1) {
      ipcHandBackCancelled(rec);
    } else {
      // The engine's cause, not a number: the host names it to the user.
      const std::string text =
          engineFailureText(window->lastEngineResult(), rec.width, rec.height, rec.bytesPerChannel * 8);
      appTrace("VQ-Main(), render failed", QVariant(QString::fromStdString(text)));
      ipcHandBackError(rec, text.c_str());
    }
    paramIpc.unlock();
    appTrace("VQ-Main() Kevrin4 - end", QDateTime::currentDateTime().toString(Qt::TextDate));
    destroyAll();
    return true;
  }

  // From a catch block: the exception's cause handed back.
  void failCaught() {
    try {
      throw;
    } catch (const char* text) {
      const QByteArray kept(text ? text : "");
      fail(kept.constData());
    } catch (const std::bad_alloc&) {
      const char* text = outOfMemoryText(rec.width, rec.height);
      appReportError(2010, QStringLiteral("Not Enough Memory"), QString::fromLatin1(text));
      fail(text);
    } catch (...) {
      appReportError(2007, QStringLiteral("Unknown Exception from GUI"), QString());
      fail("unknown throw from GUI");
    }
  }
};

}  // namespace

int runSharedMemoryMode(VLApp& app) {
  appTrace("VQ-Main(), get param from IPC", QVariant("begin"));
  // Without the parameter pair (started without the plug-in) there is nowhere to hand a
  // status back: report it and end.
  std::unique_ptr<CVLIPC<IPCParams2>> paramIpc;
  try {
    paramIpc = std::make_unique<CVLIPC<IPCParams2>>(IPCNameParam, 0);
  } catch (...) {
    appTrace("VQ-Main(), get param from IPC - not found", QVariant(IPCNameParam));
    appReportError(2008, QObject::tr("IPC Parameters Not Found"),
                   QObject::tr("The application must be started by its filter plug-in."));
    return -1;
  }
  IPCParams2& rec = *paramIpc->data;
  // The final render's progress goes to the plug-in through the parameter record.
  setRenderProgressSink([](int done, int total, void* r) { ipcPublishProgress(*static_cast<IPCParams2*>(r), done, total); },
                        &rec);
  struct SinkReset {
    ~SinkReset() { setRenderProgressSink(nullptr, nullptr); }
  } sinkReset;
  static TraceOnlyErrorUi traceOnly;
  if (gVlTrace_p) gVlTrace_p->setErrorUi(&traceOnly);
  if (!lockWithin(paramIpc->info->lock)) {
    ipcHandBackError(rec, lockTimeout(IPCNameParam, paramIpc->info->lock).constData());
    return -1;
  }
  appTrace("VQ-Main(), get param from IPC - end", &rec);
  // Error boxes only when a person drives the window.
  if (rec.mode != IPCModeSilent && rec.presetFlag == 0) appShowReportsOnScreen();

  HandedRun run(app, rec);
  try {
    appTrace("VQ-Main(), get image from IPC", QVariant("begin"));
    run.rgbIpc = std::make_unique<CVLIPC<unsigned char>>(IPCNameRgb, 0);
    // A run without a window reads no pixel to set itself up: it does so while the
    // plug-in still copies them in.
    if (run.silent) {
      if (!run.recordFits()) return -1;
      run.buildWindow();
    }
    if (!run.takePixelsAndProfile()) return -1;
    if (!run.silent) {
      if (!run.recordFits()) return -1;
      run.buildWindow();
    }
    run.work();
    return run.handBack(*paramIpc) ? 0 : -1;
  } catch (...) {
    run.failCaught();
    return -1;
  }
}
