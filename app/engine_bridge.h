// The binding to the image-processing engine, loaded at run time: its effect and display
// conversion entry points, the document's and the monitor's colour profiles, and the C
// callbacks the application hands to the engine.
#pragma once

#include <QByteArray>

#include "engine_args.h"
#include "vlisorbel30.h"

class QLibrary;
class QWidget;

using SorbelFn = VlSorbelRGB2Fn;
using IccToDisplayFn = decltype(&PSImageICC2QImage);

class VlImProc {
public:
  // Loads the engine (engineLibraryPath()) and resolves both entry points; raises a C
  // string when it cannot.
  VlImProc();
  ~VlImProc();
  VlImProc(const VlImProc&) = delete;
  VlImProc& operator=(const VlImProc&) = delete;

  // Converts an engine image into 32-bit display pixels through the profile of the
  // monitor under the widget (widget may be null); returns the engine's result.
  int PS2QImage(QWidget* widget, VLPSImage* image, unsigned char* dst, int dstRowBytes, int maxWidth,
                int maxHeight, float scale);
  // Whether a PS2QImage result says the conversion failed (a pixel type without colour,
  // or a failure inside): dst may then be unwritten in part.
  static bool displayFailed(int rc) { return rc == -3 || rc == -1001; }
  // Refreshes the monitor profile for the widget's position without converting.
  void setup(QWidget* widget);

  // Runs the effect. The engine is never entered twice: a call made while another runs
  // (from inside its progress callback) returns kEngineBusy without calling it.
  static constexpr int kEngineBusy = -2;
  int sorbel(const EngineImageDesc& desc, const SorbelArgs& args);
  bool inEffect() const { return m_inEffect; }

  QLibrary* library;
  int monitorProfileSize;
  const void* monitorProfile;
  int sourceProfileSize;
  const void* sourceProfile;
  SorbelFn sorbelFn;
  IccToDisplayFn iccToDisplayFn;

private:
  void refreshMonitorProfile(QWidget* widget);
  bool m_inEffect = false;
};

// The run's engine binding, created and deleted by main.
extern VlImProc* gVlLib_p;

// Length of the ICC profile of the display containing the global point (x, y) and its
// bytes in *profile (valid until the next call); 0 and null when there is none. Displays
// have no profile of their own here: the setting "MONITOR_ICC_PROFILE" may name a profile
// file, otherwise the display counts as sRGB (no profile).
int vlGetMonitorIccProfile(void** profile, int x, int y);

// Where the final render's progress goes besides the window: the shared-memory mode hands
// it to the plug-in, which shows it to its host. Null: nowhere.
using RenderProgressSink = void (*)(int done, int total, void* context);
void setRenderProgressSink(RenderProgressSink sink, void* context);

// Engine callbacks. The context is the image data model's host (ImageDataHost*) or null.
extern "C" {
void* memAllocProc(long size);
void memFreeProc(void* pointer, void* context);
// Reports progress to the window and returns 1 to go on; returns 0 (stop) once the run
// has a pending fatal error, the user cancelled the final render, or a preview pass is
// to start over. Never throws.
int progProc(int done, int total, void* context);
int preProgProc(int done, int total, void* window);
}
